# Runs tevra as a script would: exit codes, one JSON object from every command (failures too),
# --quiet that keeps results, a stdout that cannot be written, a camera that does not answer,
# verify's differing ranges, and the help a user reads.
# Empty list elements count: a case with no words is the tool given none.
cmake_policy(SET CMP0007 NEW)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)

tevra(0 "" "" sim image firmware.bin --version 0x00010000)
string(REPEAT "text for verify " 512 text) # 8 KiB, two units
file(WRITE ${WORK}/text.bin "${text}")

# Every command prints one object with --json; a failure prints error and exitCode, with the
# exit code of its kind: 1 the camera, 2 the command line, 3 a verify mismatch.
foreach(case
		"0|reg write 0x1000 0xAB|address=4096|value=171"
		"0|sensor write 0x6C 0x3500 0x12|slave=108|register=13568|value=18"
		"0|sim image made.bin --length 0x100|file=made.bin|length=256"
		"0|sim list|defaultProfile=TC200|profiles/6/name=TB200-R3|profiles/6/model=TB200"
		"0|flash id|manufacturerId=194|deviceId1=32|deviceId2=19"
		"0|identify|model=TC200|flashJedec/0=194|flashJedec/2=19|idBytes/0=84"
		"1|--device sim:unplug=0 flash id|exitCode=1"
		"1|--device sim:unplug=0 reg write 0x1000 1|exitCode=1"
		"1|sensor read 0x6D 0x3000|exitCode=1"
		"2|flash write missing.bin|exitCode=2"
		"2|reg read 0x1000 0x1001|exitCode=2"
		"2|flash erase --offset 0|exitCode=2"
		"2|nonsense|exitCode=2"
		"2||exitCode=2"
		"2|--device sim --device sim sim list|exitCode=2"
		"3|--device sim:image=firmware.bin flash verify text.bin|exitCode=3|matches=OFF")
	string(REPLACE "|" ";" fields "${case}")
	list(POP_FRONT fields code words)
	separate_arguments(words UNIX_COMMAND "${words}")
	tevra(${code} "" "" --json ${words})
	expect_json("${TEVRA_OUT}" ${fields})
	if(code EQUAL 0 AND TEVRA_OUT MATCHES "\"error\"")
		message(SEND_ERROR "a command that went well reported an error: ${TEVRA_OUT}")
	elseif(NOT code EQUAL 0 AND NOT TEVRA_OUT MATCHES "\"error\":\"[^\"]+\"")
		message(SEND_ERROR "a failure without its message: ${TEVRA_OUT}")
	endif()
endforeach()

# A camera that does not answer fails every command, saying so; identify on a controller whose
# ROM names no model prints what did answer, and succeeds.
foreach(command "flash id" "identify" "reg read 0x1000" "flash dump --length 16")
	separate_arguments(words UNIX_COMMAND "${command}")
	tevra(1 "^$" "(^|\n)tevra: [^\n]*the camera does not answer$" --device sim:unplug=0 ${words})
endforeach()
tevra(0 "^controller +not identified\n.*\nflash id +C2 20 13\nflash type +1\nflash part +c22013-512k: "
	"ROM names no known model" --device sim:profile=none identify)
tevra(0 "" "" --json --device sim:profile=none identify)
expect_json("${TEVRA_OUT}" flashJedec/0=194 flashType=1)
if(NOT TEVRA_OUT MATCHES "\"model\":null,")
	message(SEND_ERROR "identify without a model: ${TEVRA_OUT}")
endif()

# --quiet silences notes and progress, never what a command exists to print.
foreach(case
		"^0x101F = 0x32$|reg read 0x101F"
		"^0x3000 = 0x2A$|sensor read 0x6C 0x3000 --data-width 1"
		"^controller +TC200\n|identify"
		"^id: +C2 20 13\n|flash id"
		"^000000: 54 56 46 57 |flash dump --length 16"
		"^0x000000-0x001FFF holds text.bin. [0-9,]+ requests, [0-9.]+ s of camera time$|--device sim:image=text.bin flash verify text.bin")
	string(REPLACE "|" ";" fields "${case}")
	list(POP_FRONT fields pattern words)
	separate_arguments(words UNIX_COMMAND "${words}")
	tevra(0 "${pattern}" "^$" --quiet ${words})
endforeach()
tevra(0 "^$" "^$" --quiet --device sim:flash=./quiet.bin flash write text.bin)

# A stdout that takes nothing fails the run, whatever the command did. NODES/full is the
# machine's full device, bound there in this test's own mount namespace (private_mounts.sh).
execute_process(COMMAND stat -c %F ${NODES}/full OUTPUT_VARIABLE kind)
if(NOT kind MATCHES "^character special file")
	message(FATAL_ERROR "${NODES}/full is no device node: ${kind}")
endif()
foreach(options "" "--json")
	execute_process(COMMAND ${EMULATOR} ${TEVRA} ${options} identify WORKING_DIRECTORY ${WORK}
			RESULT_VARIABLE result OUTPUT_FILE ${NODES}/full ERROR_FILE ${WORK}/tevra.err)
	file(READ ${WORK}/tevra.err err)
	if(NOT result EQUAL 1 OR NOT err MATCHES "tevra: writing the output failed")
		message(SEND_ERROR "identify ${options} into a full device: exit ${result}, ${err}")
	else()
		message(STATUS "ok: identify ${options} > full")
	endif()
endforeach()

# Verify lists where the flash differs: the first ranges and their count, in text and JSON.
# Ten runs of changes, the fourth of three bytes and the last across the unit boundary.
set(changed "${text}")
foreach(at 16 100 200 300 301 302 1000 2000 3000 4000 5000 4095 4096)
	string(SUBSTRING "${changed}" 0 ${at} head)
	math(EXPR next "${at} + 1")
	string(SUBSTRING "${changed}" ${next} -1 tail)
	set(changed "${head}#${tail}")
endforeach()
file(WRITE ${WORK}/changed.bin "${changed}")
tevra(3 "^$" "the flash does not hold changed.bin: first difference at 0x000010: the flash holds 0x74, 0x23 was expected \\(13 bytes differ, in 10 ranges: 0x000010-0x000010, 0x000064-0x000064, 0x0000C8-0x0000C8, 0x00012C-0x00012E, 0x0003E8-0x0003E8, 0x0007D0-0x0007D0, 0x000BB8-0x000BB8, 0x000FA0-0x000FA0, \\.\\.\\.\\)$"
	--device sim:image=text.bin flash verify changed.bin)
tevra(3 "" "" --json --device sim:image=text.bin flash verify changed.bin)
expect_json("${TEVRA_OUT}" exitCode=3 firstDifference=16 differences=13 differingRangeCount=10
	differingRanges/3/first=300 differingRanges/3/last=302 differingRanges/7/first=4000)

# On a flash programmed without an erase a write that would need 0 bits back at 1 is refused
# before anything is sent, and the JSON says so (the tool used to write it, ANDed into the old
# contents, and let verify find the damage).
set(anded sim:profile=none,flash=1f6501-64k,state=./anded.state)
tevra(1 "" "" --json --device ${anded} flash write text.bin --verify)
expect_json("${TEVRA_OUT}" exitCode=1)
if(NOT TEVRA_OUT MATCHES "\"error\":\"refused: flash type 4 is programmed without an erase")
	message(SEND_ERROR "no refusal in ${TEVRA_OUT}")
endif()

# Help: each command's own defaults, a group's usage, -h, help GROUP, and options once only.
tevra(0 "--offset N +first flash address to erase\n +--length N +bytes to erase\n +--all +the whole part, with its chip erase" ""
	flash erase --help)
tevra(0 "--length N +bytes \\(default: to the end of the flash\\)\n" "" flash read --help)
if(TEVRA_OUT MATCHES "256")
	message(SEND_ERROR "flash read --help names dump's default: ${TEVRA_OUT}")
endif()
tevra(0 "^usage: tevra flash write FILE " "" flash write -h)
tevra(0 "^usage: tevra flash COMMAND \\[ARGS\\]\n\ncommands:\n  flash id" "" help flash)
tevra(0 "^usage: tevra flash COMMAND \\[ARGS\\]\n" "" flash --help)
tevra(0 "^usage: tevra sensor dump SLAVE START COUNT" "" help sensor dump)
tevra(0 "numbers: decimal \\(4096\\), hex with 0x \\(0x1000\\), or decimal with K or M for\n +KiB or MiB \\(4K, 1M\\)\nexit codes: 0 ok, 1 device failure, 2 usage error \\(nothing sent\\),\n +3 verify mismatch, 130 interrupted \\(Ctrl-C\\)$" ""
	--help)
# A usage wrapped over lines keeps an option with its value, bracketed or not.
tevra(0 "" "" --help)
if(TEVRA_OUT MATCHES "(^|[ [])--?[a-z-]+\n +[A-Z]")
	message(SEND_ERROR "an option's value wraps apart from it: ${TEVRA_OUT}")
endif()
foreach(command "flash dump --offset 0 --offset 16" "flash write text.bin --verify --verify"
		"sensor dump 0x6C 0 4 -o a.bin -o b.bin")
	separate_arguments(words UNIX_COMMAND "${command}")
	tevra(2 "^$" "^tevra: (--offset|--verify|-o) given twice$" ${words})
endforeach()

# Sizes in KiB and MiB; a suffix on hex, or one too large, is no number. Only the forms the
# help lists are numbers: no sign, space, tab or second 0x, which the refusal names.
tevra(0 "^001000: " "" flash dump --offset 4K --length 16)
set(forms "expected a number: decimal \\(4096\\), hex with 0x \\(0x1000\\), or decimal with K or M \\(4K, 1M\\)")
foreach(number 0x1K 4KB 1G 17592186044416M 0x-1 "0x 10" 0x0x10 0x+5 "\t5" "5 " 0x -1 +5)
	string(REGEX REPLACE "([+])" "[\\1]" shown "${number}")
	tevra(2 "^$" "^tevra: bad offset '${shown}': (${forms}|too large)$" flash dump --offset=${number})
endforeach()
tevra(2 "^$" "^tevra: bad interrupt request '0x-1': ${forms}$" --device sim:interrupt=0x-1:0 identify)
tevra(2 "^$" "^tevra: bad offset '16M': must be 0x0 to 0xFFFFFF$" flash dump --offset 16M)

# The sensor commands say whether the bus answered, and when the slave byte looks like a 7-bit
# address; dump and load take the address width.
tevra(1 "^$" "nothing on the sensor bus answered slave byte 0x36 \\(0x36 looks like a 7-bit address: as a slave byte it is 0x6C\\)$"
	sensor read 0x36 0x3000)
tevra(1 "^$" "slave byte 0x6D \\(0x6D is odd: a slave byte is the 7-bit address shifted left, as 0x6C\\)$"
	sensor dump 0x6D 0x3000 4)
tevra(2 "^$" "runs past register 0xFF$" sensor dump 0x6C 0xFE 4 --addr-width 1)
file(WRITE ${WORK}/one.bin "ab")
tevra(2 "^$" "runs past register 0xFF$" sensor load 0x6C 0xFF one.bin --addr-width 1)
tevra(0 "^3806: 04 47 07 80$" "" sensor dump 0x6C 0x3806 4 --addr-width 2)

# flash id and identify name the part from the table of real parts, with its size, maker and
# erase commands; ids that no real part answers are said to be unknown.
foreach(case
		"sim|c22013-512k: 512 KiB, maker 0xC2, erases 4 KiB \\(0x20\\), 64 KiB \\(0xD8\\), the whole part \\(0x60, 0xC7\\)"
		"sim:bf48-64k|bf48-64k: 64 KiB, maker 0xBF, erases 4 KiB \\(0x20\\), 32 KiB \\(0x52\\)"
		"sim:1f6501-64k|1f6501-64k: 64 KiB, maker 0x1F, erases"
		"sim:c84011-128k|c84011-128k: 128 KiB, maker 0xC8, erases"
		"sim:9d10-128k|not in the table of real parts")
	string(REPLACE "|" ";" fields "${case}")
	list(GET fields 0 device)
	list(GET fields 1 part)
	tevra(0 "\npart: +${part}" "" --device ${device} flash id)
	tevra(0 "\nflash part +${part}" "" --device ${device} identify)
endforeach()
tevra(0 "" "" --json --device sim:c84011-128k flash id)
expect_json("${TEVRA_OUT}" knownPart/name=c84011-128k knownPart/size=131072 knownPart/manufacturerId=200
	knownPart/erasers/0/blockSize=4096 knownPart/erasers/0/opcode=32)
tevra(0 "" "" --json --device sim:9d10-128k identify)
if(NOT TEVRA_OUT MATCHES "\"flashPart\":null")
	message(SEND_ERROR "identify names a part no silicon answers: ${TEVRA_OUT}")
endif()

# flash id and identify read the status register and name its bits as the part's facts give
# them: which block-protect bits are set and the bytes they guard (top or bottom, part or all of
# the flash), the lock bit by the part's name for it; a part not in the table shows the byte
# and says its bits are not known.
foreach(case
		"c22013-512k|0x00|0x00: no block protection \\(BP0 BP1 BP2 clear\\)"
		"c22013-512k|0x9C|0x9C: block protection BP0 BP1 BP2 set \\(0x000000-0x07FFFF protected, the whole part\\). SRWD set"
		"c84011-128k|0x08|0x08: block protection BP1 set \\(0x01C000-0x01FFFF protected\\)"
		"ef3011-128k|0x24|0x24: block protection BP0 TB set \\(0x000000-0x00FFFF protected\\)"
		"ef3011-128k|0x20|0x20: no block protection \\(BP0 BP1 clear. TB set\\)"
		"1f6501-64k|0x84|0x94: block protection BP0 set \\(0x000000-0x00FFFF protected, the whole part\\). WP# high, SPRL set"
		"9d10-128k|0x9C|0x9C: the part is not in the table of real parts, so what its bits mean is not known")
	string(REPLACE "|" ";" fields "${case}")
	list(GET fields 0 part)
	list(GET fields 1 protection)
	list(GET fields 2 status)
	file(WRITE ${WORK}/status.state
		"tevra-sim-state 1\nprofile TC200\nflash-part ${part}\nflash-protection ${protection}\nend\n")
	tevra(0 "\nstatus: +${status}\n" "" --device sim:state=./status.state flash id)
	tevra(0 "\nflash status +${status}$" "" --device sim:state=./status.state identify)
endforeach()
file(WRITE ${WORK}/status.state
	"tevra-sim-state 1\nprofile TC200\nflash-part c84011-128k\nflash-protection 0x08\nend\n")
tevra(0 "" "" --json --device sim:state=./status.state flash id)
expect_json("${TEVRA_OUT}" status/value=8 status/bitsKnown=ON status/set/0=BP1
	status/protected/first=114688 status/protected/last=131071 status/unknownBits=0)
tevra(0 "" "" --json --device sim:state=./status.state identify)
expect_json("${TEVRA_OUT}" flashStatus/value=8 flashStatus/protected/first=114688)
tevra(0 "" "" --json --device sim:9d10-128k identify)
expect_json("${TEVRA_OUT}" flashStatus/value=0 flashStatus/bitsKnown=OFF)

# sim list names the model each profile's identification reports.
tevra(0 "\n +6 +TB200-R3 +TB200 +0x" "" sim list)
