# Runs `tevra sensor ...` on the simulated camera as a user would: output, files, exit codes.
# TEVRA is the tool, EMULATOR what runs it (empty natively), WORK a scratch directory.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures 0)

# Runs the tool with ARGN and checks its exit code and that stdout matches a regex. The output
# goes through files: wine's helper processes hold on to pipes for seconds after the tool exits.
function(expect code pattern)
	execute_process(COMMAND ${EMULATOR} ${TEVRA} ${ARGN} WORKING_DIRECTORY ${WORK}
			RESULT_VARIABLE result OUTPUT_FILE ${WORK}/tevra.out ERROR_FILE ${WORK}/tevra.err)
	file(READ ${WORK}/tevra.out out)
	file(READ ${WORK}/tevra.err err)
	string(STRIP "${out}" out)
	if(NOT result EQUAL code OR NOT out MATCHES "${pattern}")
		message(SEND_ERROR "tevra ${ARGN}: exit ${result} (wanted ${code})\n"
			"stdout: ${out}\nstderr: ${err}\nwanted stdout matching: ${pattern}")
	else()
		message(STATUS "ok: tevra ${ARGN}")
	endif()
endfunction()

# The default board's sensor: 16-bit addresses at 0x6C, chip id 0x2A71 at 0x3000.
expect(0 "^0x3000 = 0x2A71$" sensor read 0x6C 0x3000 --data-width 2)
expect(0 "^{\"slave\":108,\"register\":12289,\"value\":113,\"addressWidth\":2,\"dataWidth\":1}$"
	--json sensor read 0x6C 0x3001)
expect(0 "^0x3500 <- 0x12$" sensor write 0x6C 0x3500 0x12)
expect(0 "^0x3500 <- 0x1234$" sensor write 0x6C 0x3500 0x1234 --data-width 2)
expect(0 "^3806: 04 47 07 80 04 38 00 00$" sensor dump 0x6C 0x3806 8)
expect(0 "" sensor dump 0x6C 0x5800 300 -o table.bin)
file(READ ${WORK}/table.bin table HEX)
# The 256-byte lens-shading table, then registers the sensor does not have.
string(REPEAT "80" 256 shading)
string(REPEAT "00" 44 unmapped)
set(expected "${shading}${unmapped}")
if(NOT table STREQUAL expected)
	message(SEND_ERROR "sensor dump -o wrote ${table}")
endif()
expect(0 "^300 bytes" sensor load 0x6C 0x5800 table.bin)

# Wrong input: exit 2.
expect(2 "^$" sensor read 0x6C 0x3000 --addr-width 3)
expect(2 "^$" sensor read 0x6C 0x100 --addr-width 1)
expect(2 "^$" sensor read 0x6C zz)
expect(2 "^$" sensor write 0x6C 0x3500 0x100)
expect(2 "^$" sensor dump 0x6C 0xFFFF 2)
expect(2 "^$" sensor load 0x6C 0x5800 missing.bin)

# Nobody answers slave byte 0x6D: exit 1, and a failed dump leaves no file behind.
expect(1 "^$" sensor read 0x6D 0x3000)
expect(1 "^$" sensor write 0x6D 0x3500 0x12)
expect(1 "^$" sensor dump 0x6D 0x5800 4 -o failed.bin)
if(EXISTS ${WORK}/failed.bin)
	message(SEND_ERROR "a failed dump left failed.bin")
endif()
expect(1 "^$" sensor load 0x6D 0x5800 table.bin)
