# The Windows tool under wine with names outside ASCII, and with camera names that differ only
# in punctuation or case: every file, registry and device name is the one the user gave, and
# distinct names never share a state file or a device path. A taken name needs --replace.
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
tevra(0 "" "^$" sim unregister)

# A file name outside the ANSI code page names that file.
tevra(0 "^ïmage\\.bin: firmware image" "^$" sim image ïmage.bin --length 0x1000)
if(NOT EXISTS ${WORK}/ïmage.bin)
	message(SEND_ERROR "sim image ïmage.bin made no file of that name")
endif()

# A camera of such a name, kept in a state file of such a name, found by a part of its name.
set(name "Kamera Büro Ω 東京")
tevra(0 "^registered '${name}' as a video input device" "^$"
	sim register --name ${name} --device sim:state=prüfung.state)
tevra(0 "^0: ${name} \\[1209:0001\\]" "^$" list)
tevra(0 "verified: the flash holds ïmage\\.bin" "" --device Büro flash write ïmage.bin)
# The camera's server kept the write in that state file.
tevra(0 "holds ïmage\\.bin" "" --device sim:state=prüfung.state flash verify ïmage.bin)
file(GLOB left RELATIVE ${WORK} ${WORK}/*)
list(SORT left)
if(NOT left STREQUAL "prüfung.state;prüfung.state.lock;tevra.err;tevra.out;ïmage.bin")
	message(SEND_ERROR "the folder holds '${left}', wanted prüfung.state, its lock and ïmage.bin")
endif()

# A taken name is refused without --replace, and so is another camera's state file.
tevra(2 "^$" "^tevra: a simulated camera named '${name}' is registered already, kept in '[^']*prüfung\\.state': give --replace"
	sim register --name ${name} --device sim:state=other.state)
tevra(2 "^$" "prüfung\\.state is also the state file of the registered camera '${name}'"
	sim register --name Other --device sim:state=prüfung.state)
tevra(0 "^replaced '${name}' as a video input device" "^$"
	sim register --name ${name} --replace --device sim:state=prüfung.state)
tevra(0 "^0: ${name} \\[1209:0001\\]( serial [^\n]+)?\n" "^$" list)
if(TEVRA_OUT MATCHES "\n1: ")
	message(SEND_ERROR "--replace left two cameras: ${TEVRA_OUT}")
endif()

# Names apart by punctuation or case: a state file and a device path each, and a write to one
# shows in it alone.
set(states "")
set(paths "")
foreach(camera "Cam 1" "Cam_1" "cam 1")
	tevra(0 "" "^$" --json sim register --name ${camera})
	string(JSON state GET "${TEVRA_OUT}" stateFile)
	string(JSON path GET "${TEVRA_OUT}" devicePath)
	list(APPEND states "${state}")
	list(APPEND paths "${path}")
endforeach()
foreach(list states paths)
	set(unique ${${list}})
	list(REMOVE_DUPLICATES unique)
	string(TOLOWER "${unique}" folded) # Windows names ignore case
	list(REMOVE_DUPLICATES folded)
	list(LENGTH folded count)
	if(NOT count EQUAL 3)
		message(SEND_ERROR "three cameras share ${list}: ${${list}}")
	endif()
endforeach()
foreach(case "Cam 1|0x11" "Cam_1|0x22" "cam 1|0x33")
	string(REPLACE "|" ";" fields "${case}")
	list(GET fields 0 camera)
	list(GET fields 1 value)
	tevra(0 "" "^$" --device ${camera} reg write 0x1000 ${value})
endforeach()
foreach(case "Cam 1|0x11" "Cam_1|0x22" "cam 1|0x33")
	string(REPLACE "|" ";" fields "${case}")
	list(GET fields 0 camera)
	list(GET fields 1 value)
	tevra(0 "^0x1000 = ${value}$" "^$" --device ${camera} reg read 0x1000)
endforeach()

tevra(0 "^unregistered '${name}'; its state file is kept$" "^$" sim unregister --name ${name})
tevra(0 "" "^$" sim unregister)
