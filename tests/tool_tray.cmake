# Runs tevra on a tray of simulated cameras at once: parts written by page and by byte through
# both paths, one camera pulled out mid-write, file names per camera, the exit code over all.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)

# The JSON Lines of a tray: LINES_VAR gets the per-camera objects in the order they ended,
# SUMMARY_VAR the last one, which must be the summary. A ';' in a message becomes ',', so that
# the lines can be a CMake list.
function(tray_lines text lines_var summary_var)
	string(REPLACE ";" "," text "${text}")
	string(REPLACE "\n" ";" lines "${text}")
	list(POP_BACK lines summary)
	string(JSON type ERROR_VARIABLE error TYPE "${summary}" summary)
	if(error OR NOT type STREQUAL "OBJECT")
		message(SEND_ERROR "the last line is not the summary: ${summary}")
	endif()
	set(${lines_var} "${lines}" PARENT_SCOPE)
	set(${summary_var} "${summary}" PARENT_SCOPE)
endfunction()

# The camera line whose camera/device is DEVICE.
function(camera_line lines device var)
	foreach(line ${lines})
		string(JSON name GET "${line}" camera device)
		if(name STREQUAL device)
			set(${var} "${line}" PARENT_SCOPE)
			return()
		endif()
	endforeach()
	message(SEND_ERROR "no line for ${device} among ${lines}")
	set(${var} "{}" PARENT_SCOPE)
endfunction()

tevra(0 "" "" sim image one.bin --version 0x00010000 --length 0x6000)
tevra(0 "" "" sim image two.bin --version 0x00020000 --length 0x6000)

# A page-programmed part (the default c22013-512k), one written a byte at a time (bf48-64k,
# protected at power-up), and one with the alternate sector erase: flashed and verified in one
# command through the SPI engine, then through the firmware; each camera then holds the image.
set(paged sim:state=./paged.state)
set(bytewise sim:flash=bf48-64k,state=./bytewise.state)
set(alternate sim:flash=9d207c-64k,state=./alternate.state)
foreach(case "spi|one.bin" "firmware|two.bin")
	string(REPLACE "|" ";" fields "${case}")
	list(GET fields 0 via)
	list(GET fields 1 image)
	tevra(0 "" "" --json --device ${paged} --device ${bytewise} --device ${alternate}
		flash write ${image} --verify --via ${via})
	tray_lines("${TEVRA_OUT}" lines summary)
	list(LENGTH lines count)
	if(NOT count EQUAL 3)
		message(SEND_ERROR "${count} camera lines, wanted 3: ${TEVRA_OUT}")
	endif()
	foreach(device ${paged} ${bytewise} ${alternate})
		camera_line("${lines}" ${device} line)
		expect_json("${line}" exitCode=0 result/via=${via} result/verified=ON
			result/file=${image})
		string(JSON type TYPE "${line}" error)
		if(NOT type STREQUAL "NULL")
			message(SEND_ERROR "a camera that went well has an error: ${line}")
		endif()
		tevra(0 "holds ${image}" "" --device ${device} flash verify ${image})
	endforeach()
	expect_json("${summary}" summary/cameras=3 summary/succeeded=3 summary/exitCode=0)
endforeach()

# One camera pulled out in the middle of its write (request 60000 of some 200000): it fails
# and says what its flash now holds; the others are written and verified all the same, and
# the summary names the one that failed.
set(pulled sim:state=./pulled.state,unplug=60000)
tevra(1 "" "" --json --device ${paged} --device ${bytewise} --device ${pulled}
	--device ${alternate} flash write one.bin --verify --via spi)
tray_lines("${TEVRA_OUT}" lines summary)
camera_line("${lines}" ${pulled} line)
expect_json("${line}" exitCode=1 camera/index=2)
string(JSON error GET "${line}" error)
if(NOT error MATCHES "^writing the flash at 0x[0-9A-F]+-0x[0-9A-F]+ via spi failed: the camera does not answer.*may now be erased or half written")
	message(SEND_ERROR "the pulled camera's failure does not say what its flash holds: ${error}")
endif()
foreach(device ${paged} ${bytewise} ${alternate})
	camera_line("${lines}" ${device} line)
	expect_json("${line}" exitCode=0 result/verified=ON)
endforeach()
expect_json("${summary}" summary/cameras=4 summary/succeeded=3 summary/exitCode=1
	summary/failed/0/camera/index=2 summary/failed/0/exitCode=1)
string(JSON failures LENGTH "${summary}" summary failed)
if(NOT failures EQUAL 1)
	message(SEND_ERROR "${failures} cameras named as failed, wanted 1: ${summary}")
endif()
foreach(device ${paged} ${bytewise} ${alternate})
	tevra(0 "holds one.bin" "" --device ${device} flash verify one.bin)
endforeach()
# As text: a table row per camera and a summary naming the failed one; its whole message on
# stderr.
file(REMOVE ${WORK}/pulled.state)
tevra(1 "^camera +result +flash now +requests +camera time\n0 sim:state=./paged.state +ok +holds one.bin, verified +[0-9,]+ +[0-9.]+ s\n1 [^\n]+ok[^\n]+\n2 sim:state=./pulled.state,unplug=60000 +failed +writing the flash[^\n]+\n2 of 3 cameras succeeded in [0-9.]+ s; not: 2 sim:state=./pulled.state,unplug=60000 \\(exit 1\\)$"
	"tevra: 2 sim:state=./pulled.state,unplug=60000: writing the flash at [^\n]+ via spi failed: the camera does not answer. [^\n]+ may now be erased or half written"
	--device ${paged} --device ${bytewise} --device ${pulled} flash write one.bin --verify
	--via spi)

# The exit code is the highest of the cameras' own: a verify that found a difference (3)
# above a camera that failed (1); 0 only when all went well.
tevra(3 "" "" --json --device ${paged} --device sim:unplug=10 flash verify two.bin)
tray_lines("${TEVRA_OUT}" lines summary)
expect_json("${summary}" summary/succeeded=0 summary/exitCode=3)
# Ctrl-C in one camera's job stops that one (130, the highest); the others finish.
tevra(130 "" "" --json --device sim:interrupt=20000 --device sim flash write one.bin --via spi)
tray_lines("${TEVRA_OUT}" lines summary)
expect_json("${summary}" summary/succeeded=1 summary/exitCode=130
	summary/failed/0/camera/index=0)

# A file each camera writes takes its name from the camera; one name for all is refused before
# any camera is opened, and so is stdout.
foreach(case "flash read all.bin" "flash read -" "sensor dump 0x6C 0 16 -o dump.bin"
		"--trace all.trace identify")
	separate_arguments(words UNIX_COMMAND "${case}")
	tevra(2 "^$" "^tevra: (cameras 0 and 1 would both write '[^']+'|several cameras cannot all write to stdout \\('-'\\)): name a file for each with {index}, {serial} or {bus}$"
		--device ${paged} --device sim:state=./fresh.state ${words})
endforeach()
foreach(file all.bin dump.bin all.trace fresh.state)
	if(EXISTS ${WORK}/${file})
		message(SEND_ERROR "a refused tray wrote ${file}")
	endif()
endforeach()
tevra(0 "" "" --device ${paged} --device ${bytewise} flash read read-{index}.bin --length 0x6000)
tevra(0 "" "" --device ${paged} flash verify read-0.bin)
tevra(0 "" "" --device ${bytewise} flash verify read-1.bin)
tevra(0 "" "" --device ${paged} --device sim --trace trace-{index}.txt reg read 0x101F)
foreach(index 0 1)
	file(STRINGS ${WORK}/trace-${index}.txt trace LIMIT_COUNT 1)
	if(NOT trace)
		message(SEND_ERROR "camera ${index} wrote no trace-${index}.txt")
	endif()
endforeach()

# Two descriptions of one simulated camera's file would race on it: refused.
tevra(2 "^$" "^tevra: 'sim:state=./paged.state' and 'sim:flash=bf48-64k,state=paged.state' keep their camera in the same file"
	--device ${paged} --device sim:flash=bf48-64k,state=paged.state identify)
# --jobs runs at most N at once, and takes a number from 1.
tevra(0 "" "" --json --jobs 1 --device ${paged} --device ${bytewise} flash verify one.bin)
tray_lines("${TEVRA_OUT}" lines summary)
expect_json("${summary}" summary/succeeded=2)
tevra(2 "^$" "^tevra: bad --jobs '0'" --jobs 0 --device sim --device sim identify)
# A command that acts on no camera is not for a tray.
tevra(2 "^$" "^tevra: 'sim' does not act on a camera" --device sim --device sim sim list)

# What a command reads comes out per camera, under its name; --progress into a file writes
# plain lines, each camera's named.
tevra(0 "^0 sim:state=./paged.state:\n  address +4127\n  value +50\n1 sim:flash=bf48-64k[^\n]+:\n  address +4127\n  value +50\n"
	"" --device ${paged} --device ${bytewise} reg read 0x101F)
tevra(0 "" "(^|\n)0 sim:state=./paged.state +ok: holds two.bin, verified(\n|$)"
	--progress --device ${paged} --device ${bytewise} flash write two.bin --verify)
if(NOT TEVRA_ERR MATCHES "(^|\n)1 sim:flash=bf48-64k,state=./bytewise.state +ok: holds two.bin")
	message(SEND_ERROR "no end line for camera 1 in ${TEVRA_ERR}")
endif()
