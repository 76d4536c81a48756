# The simulated camera as a video input device of the wine prefix: registered by tevra, found
# by the system device enumerator, bound by it into tevra_simcam.dll, and used by the tool and
# by a host of Tevra_lib.dll. Also a registered filter that answers no Kernel Streaming call.
# ABI_HOST and LIBRARY are the host and the DLL, WINE_BUILD the prefix's build (win32, win64).
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(category "HKLM\\Software\\Classes\\CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance")
set(plain_key "${category}\\tevra-test-plain-filter")
function(wine_reg)
	execute_process(COMMAND ${EMULATOR} --build ${WINE_BUILD} reg ${ARGN}
			OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE result)
	set(REG_RESULT ${result} PARENT_SCOPE)
endfunction()
# Whatever an earlier run left behind.
tevra(0 "" "^$" sim unregister)
wine_reg(delete ${plain_key} /f)

tevra(0 "^no camera found \\(searched DirectShow's video input devices\\)$" "^$" list)
tevra(0 "^no simulated camera is registered in HKLM" "^$" sim unregister)

tevra(0 "^registered 'Tevra test camera' as a video input device in HKLM\\\\Software\\\\Classes"
	"^$" sim register --name "Tevra test camera" --device sim:state=camera.state)
tevra(0 "0: Tevra test camera \\[1209:0001\\].*extension unit +1 {28F03370-6311-4A2E-BA2C-6890EB334016} \\(the library's unit\\).*IKsControl yes, IKsTopologyInfo yes"
	"^$" list)
tevra(0 "" "^$" --json list)
# MEMBER... of the listed camera, wanted to be VALUE.
function(expect_camera_json value)
	string(JSON got ERROR_VARIABLE error GET "${TEVRA_OUT}" cameras 0 ${ARGN})
	if(error OR NOT got STREQUAL value)
		message(SEND_ERROR "--json list: ${ARGN} is '${got}' (${error}), wanted '${value}'")
	endif()
endfunction()
expect_camera_json("Tevra test camera" name)
expect_camera_json("1209:0001" usbId)
expect_camera_json(ON libraryUnit)
expect_camera_json(ON kernelStreaming control)
expect_camera_json(ON kernelStreaming topologyInfo)
# The device path's instance id is the serial a tray tells the cameras apart by.
string(JSON serial GET "${TEVRA_OUT}" cameras 0 serial)
if(NOT serial MATCHES "^tevra-sim-.*test%20camera$")
	message(SEND_ERROR "--json list: serial '${serial}', wanted the device path's instance id")
endif()

# The tool through BindToObject: identify, then a re-flash on the firmware path.
tevra(0 "controller +TC200.*ChipId +0x32" "^$" --device 0 identify)
tevra(0 "image" "^$" sim image firmware.bin --version 0x00020003 --length 0x3000)
tevra(0 "verified: the flash holds firmware.bin" "via firmware"
	--device usb:1209:0001 flash write firmware.bin --via firmware --verify)
# The server kept the camera in its state file: the simulator reads the new firmware there.
tevra(0 "holds firmware.bin" "" --device sim:state=camera.state flash verify firmware.bin)

# Two runs on the registered camera: while one writes, another is refused before it binds the
# camera, or waits with --wait; both writes, and a register write, are kept. The tool locks
# the camera by its device path in %ProgramData%\tevra\locks of the prefix.
if(DEFINED ENV{WINEPREFIX})
	set(prefix $ENV{WINEPREFIX})
else()
	get_filename_component(source ${EMULATOR} DIRECTORY)
	set(prefix ${source}/../build/${WINE_BUILD}/wineprefix)
endif()
set(locks ${prefix}/drive_c/ProgramData/tevra/locks)
file(REMOVE_RECURSE ${locks})
tevra(0 "image" "^$" sim image second.bin --version 0x00030004 --length 0x4000)
beside_holder(HELD ${locks}/*.lock
	HOLDER --device usb:1209:0001 flash write firmware.bin --via spi
	SECOND --device 0 flash write second.bin --offset 0x10000 --via firmware)
expect_run(HOLDER 0 "verified: the flash holds firmware.bin" "")
expect_run(SECOND 1 "^$" "^tevra: the camera is in use by another tevra \\(pid [0-9]+: flash write firmware.bin --via spi\\); --wait waits for it$")
beside_holder(HELD ${locks}/*.lock
	HOLDER --device usb:1209:0001 flash write second.bin --offset 0x10000 --via spi
	SECOND --wait --device 0 reg write 0x2345 0x5A)
expect_run(HOLDER 0 "verified: the flash holds second.bin" "")
expect_run(SECOND 0 "" "^tevra: waiting for the camera, in use by another tevra \\(pid [0-9]+: flash write second.bin")
tevra(0 "holds firmware.bin" "" --device sim:state=camera.state flash verify firmware.bin)
tevra(0 "holds second.bin" "" --device sim:state=camera.state flash verify second.bin --offset 0x10000)
tevra(0 "0x2345 = 0x5A" "" --device sim:state=camera.state reg read 0x2345)
# The camera's server holds its state file from the first request to the last release, so a
# run on the state file itself waits for the registered camera's user too.
beside_holder(HELD ${WORK}/camera.state.lock
	HOLDER --device 0 flash write firmware.bin --via spi
	SECOND --device sim:state=camera.state reg write 0x2345 0x11)
expect_run(HOLDER 0 "verified: the flash holds firmware.bin" "")
expect_run(SECOND 1 "^$" "^tevra: the camera is in use by another tevra.exe \\(pid [0-9]+: through tevra_simcam.dll\\)")
tevra(0 "0x2345 = 0x5A" "" --device sim:state=camera.state reg read 0x2345)
# tevra list does not ask a camera that another run holds; it names the holder.
beside_holder(HELD ${locks}/*.lock
	HOLDER --device usb:1209:0001 flash write second.bin --offset 0x10000 --via spi
	SECOND list)
expect_run(SECOND 0 "0: Tevra test camera.*in use by +another tevra \\(pid [0-9]+: flash write second.bin" "^$")
if(SECOND_OUT MATCHES "library's unit")
	message(SEND_ERROR "list judged the unit of a camera it did not ask: ${SECOND_OUT}")
endif()
# And the registered camera waits for a run on its state file, or names it.
beside_holder(HELD ${WORK}/camera.state.lock
	HOLDER --device sim:state=camera.state,clock=real flash write second.bin --via firmware
	SECOND --device 0 reg write 0x2345 0x22)
expect_run(SECOND 1 "^$" "^tevra: the camera is in use by another tevra \\(pid [0-9]+: flash write second.bin --via firmware\\)")
beside_holder(HELD ${WORK}/camera.state.lock
	HOLDER --device sim:state=camera.state,clock=real flash write firmware.bin --via firmware
	SECOND --wait --device 0 reg write 0x2345 0x33)
expect_run(SECOND 0 "" "waiting for the camera")
tevra(0 "holds firmware.bin" "" --device sim:state=camera.state flash verify firmware.bin)
tevra(0 "0x2345 = 0x33" "" --device sim:state=camera.state reg read 0x2345)

# A host of Tevra_lib.dll binds the same camera and writes through it.
tevra(0 "image" "^$" sim image host.bin --version 0x00050006 --length 0x100)
execute_process(COMMAND ${EMULATOR} ${ABI_HOST} ${LIBRARY} --video-input "Tevra test camera"
		${WORK}/host.bin 0x1F000 RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR out MATCHES "FAILED")
	message(SEND_ERROR "abi_host --video-input: exit ${result}\n${out}")
else()
	message(STATUS "ok: abi_host through the bound filter")
endif()
tevra(0 "holds host.bin" "" --device sim:state=camera.state flash verify host.bin --offset 0x1F000)

# Descriptions: a name part that matches two cameras, one that matches none.
tevra(0 "registered 'Tevra other camera'" "^$" sim register --name "Tevra other camera"
	--device sim:profile=TB200-R3,state=other.state)
tevra(2 "^$" "'tevra' matches 2 cameras; name one of them:" --device tevra identify)
# A camera that was only asked questions keeps its state file as it was.
file(READ ${WORK}/other.state registered)
tevra(0 "controller +TB200.*table row +6" "^$" --device "other" identify)
file(READ ${WORK}/other.state after)
if(NOT after STREQUAL registered)
	message(SEND_ERROR "identify rewrote the state file of a camera it did not change")
endif()
tevra(1 "^$" "no camera matches 'nikon' \\(searched DirectShow's video input devices\\)"
	--device nikon identify)

# Both registered cameras in one command, each in a worker of its own (the tool started again
# with CreateProcessW) that binds its camera by its device path: --all takes every listed
# camera, and with a name part that fits both it takes both.
tevra(0 "image" "^$" sim image tray.bin --version 0x00030001 --length 0x2000)
tevra(0 "" "" --json --all flash write tray.bin --via firmware)
string(REPLACE "\n" ";" lines "${TEVRA_OUT}")
list(LENGTH lines count)
list(GET lines -1 summary)
expect_json("${summary}" summary/cameras=2 summary/succeeded=2 summary/exitCode=0)
if(NOT count EQUAL 3 OR NOT TEVRA_OUT MATCHES "\"name\":\"Tevra test camera\"[^\n]*\"exitCode\":0,[^\n]*\"verified\":true"
		OR NOT TEVRA_OUT MATCHES "\"name\":\"Tevra other camera\"[^\n]*\"exitCode\":0,[^\n]*\"verified\":true")
	message(SEND_ERROR "not both cameras written and verified: ${TEVRA_OUT}")
endif()
foreach(state camera.state other.state)
	tevra(0 "holds tray.bin" "" --device sim:state=${state} flash verify tray.bin)
endforeach()
tevra(0 "^camera +result[^\n]*\n[01] Tevra (test|other) camera [^\n]* ok +holds tray.bin[^\n]*\n[01] Tevra (test|other) camera [^\n]* ok +holds tray.bin[^\n]*\n2 of 2 cameras succeeded" ""
	--all --device tevra flash verify tray.bin)

# A filter that the category lists but that is no camera of this kind: wine's smart tee.
wine_reg(add ${plain_key} /v FriendlyName /d "Plain filter" /f)
wine_reg(add ${plain_key} /v CLSID /d {CC58E280-8AA1-11D1-B3F1-00AA003761C5} /f)
tevra(0 "2: Plain filter.*'Plain filter' answers no Kernel Streaming requests" "^$" list)
tevra(1 "^$" "^tevra: 'Plain filter' answers no Kernel Streaming requests: it is not a camera of this kind, or its driver is not the video-class driver$"
	--device plain identify)
wine_reg(delete ${plain_key} /f)

# Unregistering one camera keeps the other and the class; the last one takes the class along.
tevra(0 "^unregistered 'Tevra other camera'; its state file is kept$" "^$"
	sim unregister --name "Tevra other camera")
tevra(0 "^0: Tevra test camera" "^$" list)
tevra(0 "^unregistered 'Tevra test camera'; its state file is kept$" "^$" sim unregister)
tevra(0 "^no camera found" "^$" list)
wine_reg(query "HKLM\\Software\\Classes\\CLSID\\{7700B42A-3866-44A5-9C49-D08CF779C3DB}")
if(REG_RESULT EQUAL 0)
	message(SEND_ERROR "the class key outlived the last camera")
endif()
wine_reg(query "HKLM\\Software\\Classes\\CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}")
if(NOT REG_RESULT EQUAL 0)
	message(SEND_ERROR "unregister removed the video input category's key")
endif()
