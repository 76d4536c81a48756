# Runs tevra where a file it would write is also one it reads or keeps (the camera's state,
# flash or image file, the image, the trace, under another name, a link or a hard link): each
# is refused before the camera is opened, naming both roles, and every file stays as it was.
# Also empty names, a trace that cannot be written, and a new camera shaped by its options.
cmake_policy(SET CMP0007 NEW) # the empty words below are list elements too
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)

# The check of a run that tevra() cannot make (an empty word, a private namespace): exit CODE
# and stderr matching PATTERN.
function(expect_run what code pattern result err)
	if(NOT result EQUAL code OR NOT err MATCHES "${pattern}")
		message(SEND_ERROR "${what}: exit ${result} (wanted ${code})\n${err}")
	else()
		message(STATUS "ok: ${what}")
	endif()
endfunction()

tevra(0 "" "" --device sim:state=./c.state reg write 0x1000 0xAB)
tevra(0 "" "" sim image img.bin --length 0x100)
tevra(0 "" "" sim image c2.bin --length 0x100)
tevra(0 "" "" --device sim:flash=./fl.bin flash erase --offset 0 --length 0x1000)
file(CREATE_LINK ${WORK}/c.state ${WORK}/hard.state)
file(CREATE_LINK c.state ${WORK}/soft.state SYMBOLIC)
set(kept c.state img.bin c2.bin fl.bin)
foreach(name ${kept})
	file(READ ${WORK}/${name} before_${name} HEX)
endforeach()

# DEVICE|COMMAND|WHAT the message says: each refused with exit 2 and nothing changed.
set(state sim:state=./c.state)
foreach(case
		"${state}|flash read c.state --length 16|c.state is also the camera's state file './c.state': the output would write over it"
		"sim:flash=./fl.bin|flash read fl.bin --length 4K|fl.bin is also the camera's flash file './fl.bin': the output"
		"sim:image=./img.bin|flash read img.bin|img.bin is also the camera's image file './img.bin': the output"
		"${state}|sim image c.state|c.state is also the camera's state file './c.state': the output"
		"${state}|sensor dump 0x6C 0x3000 4 -o c.state|c.state is also the camera's state file"
		"${state}|sensor load 0x6C 0x3000 c.state|./c.state is also the register file 'c.state': the camera's state file would write over it"
		"sim:flash=./fl.bin|flash write fl.bin|./fl.bin is also the image 'fl.bin': the camera's flash file"
		"${state}|flash read c.state.lock --length 16|c.state.lock is also the camera's lock file '[^']*c.state.lock': the output"
		"${state}|flash read hard.state --length 16|hard.state is also the camera's state file './c.state'"
		"${state}|flash read soft.state --length 16|soft.state is also the camera's state file './c.state'"
		"${state}|flash read ./sub/../c.state --length 16|./sub/../c.state is also the camera's state file './c.state'"
		"sim:state=./c.state,image=c.state|identify|./c.state is also the camera's image file 'c.state': the camera's state file would write over it"
		"sim:state=./new.state|flash read new.state --length 16|new.state is also the camera's state file './new.state'"
		"sim:state=./out.bin.part|flash read out.bin --length 16|out.bin.part is also the camera's state file './out.bin.part': the temporary file of the output would write over it")
	string(REPLACE "|" ";" fields "${case}")
	list(GET fields 0 device)
	list(GET fields 1 command)
	list(GET fields 2 why)
	separate_arguments(words UNIX_COMMAND "${command}")
	string(REGEX REPLACE "([.()])" "\\\\\\1" pattern "${why}")
	file(MAKE_DIRECTORY ${WORK}/sub)
	tevra(2 "^$" "^tevra: ${pattern}" --device ${device} ${words})
endforeach()
# The trace is written too: over the image, or over the output.
tevra(2 "^$" "^tevra: c2\\.bin is also the image: the trace would write over it$"
	--trace c2.bin flash write c2.bin)
tevra(2 "^$" "^tevra: out\\.bin is also the trace: the output would write over it$"
	--trace out.bin flash read out.bin --length 16)
foreach(name ${kept})
	file(READ ${WORK}/${name} after HEX)
	if(NOT after STREQUAL before_${name})
		message(SEND_ERROR "a refused command changed ${name}")
	endif()
endforeach()
foreach(name new.state out.bin out.bin.part)
	if(EXISTS ${WORK}/${name})
		message(SEND_ERROR "a refused command made ${name}")
	endif()
endforeach()
# The camera is still whole, and files that are only read may be one file.
tevra(0 "^0x1000 = 0xAB$" "" --device ${state} reg read 0x1000)
tevra(0 "holds img\\.bin" "" --device sim:image=./img.bin flash verify img.bin)

# An empty name (an unset variable in a script) names nothing: a usage error, nothing sent.
# The empty word is passed as one, which the tevra() helper's lists would drop.
# WORDS BEFORE|WORDS AFTER|WHY.
foreach(case "flash read||cannot write the output: no file name given"
		"flash write||cannot read the image: no file name given"
		"sensor dump 0x6C 0x3000 4 -o||cannot write the output: no file name given"
		"--trace|identify|--trace is empty" "--device|identify|--device is empty")
	string(REPLACE "|" ";" fields "${case}")
	list(GET fields 0 before)
	list(GET fields 1 after)
	list(GET fields 2 why)
	separate_arguments(before UNIX_COMMAND "${before}")
	execute_process(COMMAND ${EMULATOR} ${TEVRA} ${before} "" ${after} WORKING_DIRECTORY ${WORK}
			RESULT_VARIABLE result OUTPUT_FILE ${WORK}/tevra.out ERROR_FILE ${WORK}/tevra.err)
	file(READ ${WORK}/tevra.err err)
	expect_run("tevra ${before} '' ${after}" 2 "^tevra: ${why}" "${result}" "${err}")
endforeach()
tevra(2 "^$" "^tevra: --device is empty" --device= identify)

# A camera its options shape is kept from the first command, even one that only looks; one
# whose file could not be kept is refused before anything is sent.
tevra(0 "flash part +1f6501-64k" "" --device sim:state=./shaped.state,flash=1f6501-64k identify)
tevra(0 "fitted: +1f6501-64k" "" --device sim:state=./shaped.state flash id)
tevra(2 "^$" "^tevra: the simulated camera could not be saved to './gone/x\\.state': the folder './gone' does not exist$"
	--device sim:state=./gone/x.state,profile=TB200-R3 identify)

# A trace that cannot be written fails the run with the reason: on a small file system of a
# private mount namespace (no device of the machine; tests/private_mounts.sh). Under wine the
# namespace gets a /tmp of its own, so that the wineserver its programs start sees that file
# system too.
set(namespace tmpfs:size=8k=${WORK}/small)
if(EMULATOR)
	file(MAKE_DIRECTORY ${WORK}.tmp)
	list(APPEND namespace ?${WORK}.tmp=/tmp)
endif()
# A trace that fits; one that does not; one that does not on a job that fails, whose own
# failure, saying what the flash holds, is said too. $1 runs the tool ($0): wine or nothing.
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/private_mounts.sh ${namespace} -- sh -c
		"$1 \"$0\" --trace small/fits.txt reg read 0x1000 || exit 9
		$1 \"$0\" --trace small/full.txt flash read out.bin --length 64K
		echo \"read exits $?\" >&2
		$1 \"$0\" --device sim:unplug=500 --trace small/failed.txt flash write img.bin
		echo \"write exits $?\" >&2"
		${TEVRA} "${EMULATOR}"
		WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r" "" err "${out}${err}")
expect_run("a trace that does not fit fails the run" 0
	"tevra: writing the trace to 'small/full\\.txt' failed: No space left on device\nread exits 1\n"
	"${result}" "${err}")
expect_run("a trace that does not fit on a job that fails" 0
	"tevra: writing the trace to 'small/failed\\.txt' failed: No space left on device\ntevra: [^\n]* failed: the camera does not answer[^\n]*\nwrite exits 1\n"
	"${result}" "${err}")
