# Runs tevra's flash jobs where they must hold back: writes a flash cannot take, the block
# protection they lift, Ctrl-C in the middle, and progress lines written into a file.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)

string(REPEAT "text the flash is to hold, " 300 text)
string(SUBSTRING "${text}" 0 6144 text) # 0x1800 bytes
file(WRITE ${WORK}/text.bin "${text}")
string(REPEAT "${text}" 4 long_text) # 0x6000 bytes
file(WRITE ${WORK}/long.bin "${long_text}")
tevra(0 "" "" sim image firmware.bin --version 0x00010000)

# Parts the library programs without an erase, holding the firmware image in their first 32 KiB:
# a write that only clears bits goes through (erased flash from 0x8000 on); one that needs a 0
# bit back at 1 is refused before anything is sent, naming the range and why, and so is an
# erase of what is not blank.
foreach(part 1f6501-64k 8c3010-64k)
	set(camera --device sim:profile=none,flash=${part},state=./${part}.state)
	tevra(1 "^$" "tevra: refused: flash type [0-9]+ is programmed without an erase, so a write can only clear bits, and 0x000000-0x001FFF cannot take the image \\(at 0x000000 the flash holds 0x54, and 0x74 needs bits it has at 0\\); nothing was sent$"
		${camera} flash write text.bin --verify)
	tevra(0 "^0x000000-0x007FFF holds firmware.bin" "" ${camera} flash verify firmware.bin)
	tevra(0 "^wrote text.bin to 0x008000-0x0097FF in 4 KiB units: 2 written.*\nverified" ""
		${camera} flash write text.bin --offset 0x8000 --verify)
	tevra(1 "^$" "tevra: refused: flash type [0-9]+ is programmed without an erase, so nothing sets its bits back to 1, and 0x009000-0x009FFF is not blank \\(at 0x009000 the flash holds 0x[0-9A-F][0-9A-F]\\); nothing was sent$"
		${camera} flash erase --offset 0x9000 --length 0x1000)
	tevra(0 "^0x008000-0x0097FF holds text.bin" "" ${camera} flash verify text.bin --offset 0x8000)
	tevra(0 "^erased 0x00C000-0x00CFFF in 4 KiB units: 0 erased, 1 already blank" ""
		${camera} flash erase --offset 0xC000 --length 0x1000)
endforeach()

# A part that powers up with its blocks protected: the write lifts the protection and says so.
tevra(0 "\nblock protection 0x0C was cleared\nverified" ""
	--device sim:bf48-64k flash write text.bin --offset 0x1000 --verify)
tevra(0 "" "" --json --device sim:bf48-64k flash write text.bin --offset 0x1000)
expect_json("${TEVRA_OUT}" blockProtectionCleared=12 unitsWritten=2)
# The protection bits are the part's own: a read-only bit that shows WP# high (0x10 here)
# neither hides the lifted BP0 nor is counted in it.
file(WRITE ${WORK}/bp0.state
	"tevra-sim-state 1\nprofile TC200\nflash-part 1f6501-64k\nflash-protection 0x04\nend\n")
tevra(0 "\nblock protection 0x04 was cleared\nverified" ""
	--device sim:state=./bp0.state flash write text.bin --offset 0x8000 --verify)
tevra(0 "" "" --json flash write text.bin --offset 0x1000)
expect_json("${TEVRA_OUT}" unitsWritten=2)
string(JSON cleared ERROR_VARIABLE error TYPE "${TEVRA_OUT}" blockProtectionCleared)
if(NOT cleared STREQUAL "NULL")
	message(SEND_ERROR "an unprotected part reports protection cleared: ${TEVRA_OUT}")
endif()
if(NOT TEVRA_OUT MATCHES "\"requests\":[1-9][0-9]*,\"cameraSeconds\":[0-9]+\\.[0-9]+}$")
	message(SEND_ERROR "no requests and camera time in ${TEVRA_OUT}")
endif()

# A part whose status register stays locked (SPRL set with BP0: the one status write of the
# library's unprotect clears SPRL alone) keeps its blocks protected: the write fails, saying so.
foreach(case "spi|0x008000-0x008FFF" "firmware|0x008000-0x009FFF")
	string(REPLACE "|" ";" fields "${case}")
	list(GET fields 0 via)
	list(GET fields 1 call)
	file(WRITE ${WORK}/locked.state
		"tevra-sim-state 1\nprofile TC200\nflash-part 1f6501-64k\nflash-protection 0x84\nend\n")
	tevra(1 "^$" "^via [^\n]+\ntevra: writing the flash at ${call} via ${via} failed: the flash's block protection stayed set, status 0x14 guards 0x000000-0x00FFFF \\(the whole part\\). ${call} may now be erased or half written. Write the image again$"
		--device sim:state=./locked.state flash write text.bin --offset 0x8000 --via ${via})
endforeach()

# Ctrl-C during a write (pressed as request 40000 goes out, in the third of six 4 KiB calls):
# the job stops before its next call, the simulated flash is saved and holds the image as far
# as the message says, its old contents after; exit 130.
tevra(0 "" "" --device sim:flash=./stopped.bin flash write firmware.bin)
tevra(130 "^$" "tevra: interrupted \\(Ctrl-C\\): 0x001000-0x002FFF holds the image, what follows its old contents. Write the image again$"
	--device sim:flash=./stopped.bin,interrupt=40000 flash write long.bin --offset 0x1000 --via spi)
hex_of(stopped.bin stopped)
hex_of(long.bin long)
hex_of(firmware.bin firmware)
hex_slice("${stopped}" 0x1000 0x2000 written)
hex_slice("${long}" 0 0x2000 expected)
expect_equal("the image up to the stop" "${written}" "${expected}")
hex_slice("${stopped}" 0x3000 0x5000 kept)
hex_slice("${firmware}" 0x3000 0x5000 expected)
expect_equal("the old contents after the stop" "${kept}" "${expected}")

# Ctrl-C, then the camera gone before the job's next call: still a stop by Ctrl-C, exit 130,
# its message saying that the camera does not answer.
tevra(130 "^$" "tevra: interrupted \\(Ctrl-C\\): nothing was written: the camera does not answer$"
	--device sim:interrupt=50,unplug=51 flash write firmware.bin)

# Ctrl-C during a read leaves the file it was to replace as it was and no .part behind, and a
# second Ctrl-C, which stops the tool at once, as well.
file(WRITE ${WORK}/backup.bin "an earlier backup")
foreach(presses 3000 3000:3005)
	tevra(130 "^$" "interrupted \\(Ctrl-C\\): the flash was not changed$|stopped at once by a second Ctrl-C"
		--device sim:interrupt=${presses} flash read backup.bin --length 0x8000 --via spi)
	file(READ ${WORK}/backup.bin backup)
	if(NOT backup STREQUAL "an earlier backup" OR EXISTS ${WORK}/backup.bin.part)
		message(SEND_ERROR "Ctrl-C (${presses}) changed backup.bin or left backup.bin.part")
	endif()
endforeach()
if(NOT TEVRA_ERR MATCHES "stopped at once")
	message(SEND_ERROR "a second Ctrl-C did not stop the tool at once: ${TEVRA_ERR}")
endif()

# --progress into a file: plain lines, one label per phase (the units partly outside the image
# are read first), no carriage returns or escape codes, and no bar for a phase with nothing to
# do (the repeat finds every unit unchanged).
set(partial --device sim:flash=./progress.bin flash write text.bin --offset 0x1100 --verify)
tevra(0 "" "read \\[#+\\] 8.0 KiB / 8.0 KiB 100%.*\nwrite \\[#+\\] 8.0 KiB / 8.0 KiB 100%.*\nverify \\[#+\\] 8.0 KiB / 8.0 KiB 100%"
	--progress ${partial})
file(READ ${WORK}/tevra.err raw)
string(ASCII 13 27 control)
if(raw MATCHES "[${control}]")
	message(SEND_ERROR "progress into a file holds control characters: ${raw}")
endif()
tevra(0 "2 unchanged" "read \\[#+\\] 8.0 KiB" --progress ${partial})
if(TEVRA_ERR MATCHES "write \\[|verify \\[| 0 B / 0 B")
	message(SEND_ERROR "a bar for a phase with nothing to do: ${TEVRA_ERR}")
endif()

# --trace FILE writes every request to the camera as one line: as many requests as the job
# reports.
tevra(0 "" "" --json --trace ./trace.txt flash read head.bin --length 64)
string(JSON requests GET "${TEVRA_OUT}" requests)
file(STRINGS ${WORK}/trace.txt sent REGEX "^[0-9]+ [0-9]+\\.[0-9]+ (Set|Get|Ks[A-Za-z]*) [0-9A-F]+:[0-9]+(@[0-9]+)? [0-9]+ ([0-9A-F.]+|-) (ok|[0-9A-F]+)$")
list(LENGTH sent traced)
if(NOT traced EQUAL requests OR traced EQUAL 0)
	message(SEND_ERROR "the trace holds ${traced} requests, the job reports ${requests}")
endif()
tevra(2 "^$" "cannot write the trace to './missing/trace.txt'"
	--trace ./missing/trace.txt flash read head.bin --length 64)

# On a terminal (here a pseudo-terminal of 'script') the bar is redrawn in place as wide as the
# terminal, never wider: no redraw wraps onto a new line. Natively the pseudo-terminal's window
# size is unset, so COLUMNS says the width; the Windows build asks its console, which wine makes
# as wide as the pseudo-terminal that stty sizes, and draws with its own escape sequences.
string(ASCII 13 cr)
string(ASCII 27 esc)
# What a typescript shows: a cursor moved N columns forward stands for N blanks, the console's
# other escape sequences are taken out.
function(shown_text file var)
	file(READ ${file} typed)
	while(typed MATCHES "${esc}\\[([0-9]*)C")
		set(count "${CMAKE_MATCH_1}")
		set(blanks "")
		if(count STREQUAL "")
			set(blanks " ")
		elseif(count GREATER 0)
			string(REPEAT " " ${count} blanks)
		endif()
		string(REPLACE "${esc}[${count}C" "${blanks}" typed "${typed}")
	endwhile()
	string(REGEX REPLACE "${esc}\\[[0-9;?]*[A-Za-z]" "" typed "${typed}")
	set(${var} "${typed}" PARENT_SCOPE)
endfunction()
# A bar appears once a phase has lasted half a second: a write through the firmware that waits
# out its unit's real erase time (clock=real) lasts that long.
string(REPEAT "b" 4096 bar_image)
file(WRITE ${WORK}/bar.bin "${bar_image}")
foreach(columns 30 60 80)
	if(EMULATOR)
		set(run "stty cols ${columns} rows 25 && ${EMULATOR} ${TEVRA}")
	else()
		set(run "env COLUMNS=${columns} ${TEVRA}")
	endif()
	execute_process(COMMAND script -qec
			"${run} --device sim:clock=real flash write bar.bin --no-verify --via firmware"
			${WORK}/typescript.txt
		WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
	shown_text(${WORK}/typescript.txt typed)
	# Each drawing of the bar (it shows how far, in per cent); the console under wine draws the
	# first on a new line rather than after a return.
	string(REGEX MATCHALL "[${cr}\n]write [^${cr}\n]*%[^${cr}\n]*" redraws "${typed}")
	list(LENGTH redraws count)
	if(NOT result EQUAL 0 OR count LESS 2)
		message(SEND_ERROR "at ${columns} columns: exit ${result}, ${count} redraws")
	endif()
	foreach(redraw ${redraws})
		string(SUBSTRING "${redraw}" 1 -1 drawn)
		string(LENGTH "${drawn}" length)
		if(NOT length LESS columns) # at most columns - 1
			message(SEND_ERROR "a redraw as wide as ${columns} columns or wider: ${drawn}")
		endif()
	endforeach()
	if(columns GREATER 40 AND NOT typed MATCHES "${cr}write \\[#+\\] 4.0 KiB / 4.0 KiB 100%")
		message(SEND_ERROR "no whole bar at ${columns} columns: ${typed}")
	endif()
	message(STATUS "the bar at ${columns} columns: ${count} drawings")
endforeach()
# A phase over at once leaves no bar behind: a 16-byte dump shows its bytes alone.
execute_process(COMMAND script -qec "${EMULATOR} ${TEVRA} flash dump --length 16"
		${WORK}/typescript.txt
	WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
shown_text(${WORK}/typescript.txt typed)
if(NOT result EQUAL 0 OR typed MATCHES "dump \\[|${cr}dump " OR NOT typed MATCHES "000000: 54 56 46 57")
	message(SEND_ERROR "a 16-byte dump on a terminal: exit ${result}: ${typed}")
endif()

# A flash whose type erases with 0xD8, which clears 32 KiB on some parts and 64 KiB on others:
# jobs go in 64 KiB units, so a small write keeps the firmware image in the same block.
set(camera --device sim:flash=202011-128k,state=./block.state)
tevra(0 "^wrote text.bin to 0x009000-0x00A7FF in 64 KiB units: 1 written, 0 unchanged; 59392 bytes around it kept"
	"" ${camera} flash write text.bin --offset 0x9000 --verify)
tevra(0 "^0x000000-0x007FFF holds firmware.bin" "" ${camera} flash verify firmware.bin)
