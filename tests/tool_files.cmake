# Runs tevra on the files a user gives it: an output that is a device node, a FIFO, a symbolic
# link, stdout or a folder; inputs that cannot be read; state and flash files that are saved
# only when the camera changed, keep their mode, and are refused up front when they cannot be.
# The device nodes are the machine's zero and full devices bound onto NODES/zero and NODES/full
# in a mount namespace of this test's own (tests/private_mounts.sh): nothing can replace them.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${WORK}/folder)
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)

# What `ls -l` would say of a file's type and mode, without following a link.
function(kind_of name var)
	execute_process(COMMAND stat -c "%F %a" ${name} WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE kind
			OUTPUT_STRIP_TRAILING_WHITESPACE)
	set(${var} "${kind}" PARENT_SCOPE)
endfunction()

function(expect_kind name wanted)
	kind_of(${name} kind)
	if(NOT kind STREQUAL wanted)
		message(SEND_ERROR "${name} is now '${kind}', wanted '${wanted}'")
	endif()
endfunction()

# zero reads nothing and takes everything, full takes nothing; the tool is given them as a
# user would name them, relative to where it runs.
file(RELATIVE_PATH zero ${WORK} ${NODES}/zero)
file(RELATIVE_PATH full ${WORK} ${NODES}/full)
foreach(node zero full)
	kind_of(${${node}} kind)
	if(NOT kind MATCHES "^character special file")
		message(FATAL_ERROR "${NODES}/${node} is no device node: ${kind}")
	endif()
endforeach()
execute_process(COMMAND mkfifo ${WORK}/pipe RESULT_VARIABLE made)
if(NOT made EQUAL 0)
	message(FATAL_ERROR "mkfifo ${WORK}/pipe failed")
endif()
kind_of(${zero} zero_kind)
kind_of(${full} full_kind)
kind_of(pipe pipe_kind)

# flash read into a device node writes into it, never replaces it; a failed write names it.
# The Windows build, under wine, is not let into the host's nodes at all, and replaces none.
if(EMULATOR)
	tevra(1 "^$" "tevra: writing '${zero}' failed: " flash read ${zero} --length 16)
	tevra(1 "^$" "tevra: writing '${full}' failed: " flash read ${full} --length 16)
else()
	tevra(0 "^read 0x000000-0x00000F \\(16 bytes\\) to ${zero}; [0-9,]+ requests, [0-9.]+ s of camera time$" ""
		flash read ${zero} --length 16)
	tevra(1 "^$" "tevra: writing '${full}' failed: No space left on device$"
		flash read ${full} --length 16)
endif()
expect_kind(${zero} "${zero_kind}")
expect_kind(${full} "${full_kind}")

# A FIFO is written into, for whoever reads it; a symbolic link stays one, its target replaced;
# a replaced file keeps its mode. Windows has none of these three, and wine shows the Windows
# build a link as the file it points at.
if(NOT EMULATOR)
	execute_process(COMMAND ${TEVRA} --quiet flash read pipe --length 16
			COMMAND cat ${WORK}/pipe
			WORKING_DIRECTORY ${WORK} RESULTS_VARIABLE results OUTPUT_FILE ${WORK}/piped.bin
			ERROR_FILE ${WORK}/tevra.err TIMEOUT 60)
	file(READ ${WORK}/piped.bin piped)
	if(NOT results STREQUAL "0;0" OR NOT piped MATCHES "^TVFW")
		message(SEND_ERROR "flash read into a FIFO: exits ${results}, the reader got '${piped}'")
	endif()
	expect_kind(pipe "${pipe_kind}")

	file(WRITE ${WORK}/folder/target.bin "the old backup")
	file(CREATE_LINK folder/target.bin ${WORK}/link.bin SYMBOLIC)
	tevra(0 "to link.bin; [0-9,]+ requests" "" flash read link.bin --length 16)
	file(READ ${WORK}/folder/target.bin target)
	if(NOT IS_SYMLINK ${WORK}/link.bin OR NOT target MATCHES "^TVFW"
			OR EXISTS ${WORK}/folder/target.bin.part)
		message(SEND_ERROR "flash read through a link: the target holds '${target}'")
	endif()
	file(CHMOD ${WORK}/folder/target.bin PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
	tevra(0 "" "" flash read folder/target.bin --length 16)
	expect_kind(folder/target.bin "regular file 640")
endif()

# A read-only file is not replaced.
file(WRITE ${WORK}/kept.bin "a backup to keep")
file(CHMOD ${WORK}/kept.bin PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
tevra(2 "^$" "^tevra: cannot write 'kept.bin': it is read-only$" flash read kept.bin --length 16)
file(READ ${WORK}/kept.bin kept)
if(NOT kept STREQUAL "a backup to keep")
	message(SEND_ERROR "a refused read changed the read-only kept.bin")
endif()

# stdout takes the bytes; the report goes to stderr so stdout holds nothing else.
tevra(0 "^TVFW$" "read 0x000000-0x000003 \\(4 bytes\\) to -; [0-9,]+ requests, [0-9.]+ s of camera time$" flash read - --length 4)
tevra(2 "" "" --json flash read - --length 16)

# A folder, or a name in a folder that is not there, is refused before the camera is opened:
# the camera here could not be opened at all.
tevra(2 "^$" "^tevra: cannot write 'folder': it is a directory$"
	--device sim:image=./nothing.bin flash read folder --length 16)
tevra(2 "^$" "^tevra: cannot write 'nowhere/x.bin': the folder 'nowhere' does not exist$"
	--device sim:image=./nothing.bin flash read nowhere/x.bin --length 16)
tevra(2 "^$" "^tevra: cannot write 'folder': it is a directory$" sim image folder)

# Every input that cannot be read is refused before the camera is opened, with its name and why.
file(WRITE ${WORK}/empty.bin "")
foreach(input "missing.bin|No such file or directory" "folder|it is a directory"
		"empty.bin|it is empty")
	string(REPLACE "|" ";" fields "${input}")
	list(GET fields 0 name)
	list(GET fields 1 why)
	foreach(command "flash write ${name}" "flash verify ${name}" "sensor load 0x6C 0 ${name}")
		separate_arguments(words UNIX_COMMAND "${command}")
		tevra(2 "^$" "^tevra: cannot read [a-z ]+ '${name}': ${why}$"
			--device sim:image=./nothing.bin ${words})
	endforeach()
	tevra(2 "^$" "^tevra: cannot read image '${name}': ${why}$" --device sim:image=${name} identify)
endforeach()
tevra(2 "^$" "^tevra: cannot read state file 'folder': it is a directory$"
	--device sim:state=folder identify)

# A state file keeps every register written, and names the line at fault.
set(camera sim:state=./camera.state)
tevra(0 "^0x1000 <- 0xAB$" "" --device ${camera} reg write 0x1000 0xAB)
tevra(0 "^0x1000 = 0xAB$" "" --device ${camera} reg read 0x1000)
file(WRITE ${WORK}/bad.state "tevra-sim-state 1\nprofile TZ999\nflash-part c22013-512k\n")
tevra(2 "^$" "^tevra: state file './bad.state' line 2: unknown controller profile 'TZ999'$"
	--device sim:state=./bad.state identify)

# It is saved only when the camera changed, and keeps its mode where files have one.
file(CHMOD ${WORK}/camera.state PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
execute_process(COMMAND touch -d "2020-01-01" ${WORK}/camera.state)
tevra(0 "^controller +TC200\n" "" --device ${camera} identify)
file(TIMESTAMP ${WORK}/camera.state stamp "%Y")
if(NOT stamp STREQUAL "2020")
	message(SEND_ERROR "identify saved the state file")
endif()
tevra(0 "" "" --device ${camera} reg write 0x1001 0xCD)
if(NOT EMULATOR)
	expect_kind(camera.state "regular file 640")
endif()

# A state file that could not be saved stops a command that changes the camera before it
# starts, and lets one that only looks run.
file(CHMOD ${WORK}/camera.state PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
file(READ ${WORK}/camera.state before)
tevra(2 "^$" "^tevra: the simulated camera could not be saved to './camera.state': it is read-only$"
	--device ${camera} reg write 0x1001 0xEE)
tevra(0 "^0x1001 = 0xCD$" "" --device ${camera} reg read 0x1001)
file(READ ${WORK}/camera.state after)
expect_kind(camera.state "regular file 444")
if(NOT before STREQUAL after)
	message(SEND_ERROR "a refused command changed the read-only state file")
endif()
set(lost sim:state=./gone/camera.state)
tevra(0 "^controller +TC200\n" "^$" --device ${lost} identify)
foreach(command "reg write 0x1000 1" "sensor write 0x6C 0x3500 1"
		"flash erase --offset 0 --length 0x1000" "sensor load 0x6C 0x5800 empty.bin")
	separate_arguments(words UNIX_COMMAND "${command}")
	tevra(2 "^$" "^tevra: [^\n]+$" --device ${lost} ${words})
endforeach()

# A flash file: none made by a command that only looks, and a short one grows only with a note.
tevra(0 "" "" --device sim:flash=./looked.bin identify)
if(EXISTS ${WORK}/looked.bin)
	message(SEND_ERROR "identify made a flash file")
endif()
file(WRITE ${WORK}/short.bin "short")
tevra(0 "^000000: 73 68 6F 72 74 FF" "" --device sim:flash=./short.bin flash dump --length 16)
file(SIZE ${WORK}/short.bin size)
if(NOT size EQUAL 5)
	message(SEND_ERROR "a dump changed the short flash file to ${size} bytes")
endif()
tevra(0 "" "note: flash file './short.bin' grew from 5 to 524288 bytes, the size of flash part c22013-512k$"
	--device sim:flash=./short.bin flash erase --offset 0 --length 0x1000)
