# One tevra at a time on a simulated camera: a second run on the same state or flash file is
# refused at once, or waits with --wait, and what either wrote is there afterwards. The holder
# runs with clock=real, so that its job takes a camera's time. sim usbip holds the camera for
# as long as its peer has it.
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${WORK}/other)

tevra(0 "" "" sim image first.bin --version 0x00010001 --length 4K)
tevra(0 "" "" sim image second.bin --version 0x00020002 --length 4K)
tevra(0 "" "" sim image third.bin --version 0x00030003 --length 4K)

# Refused at once, whatever spelling of the file names it; the holder's write is kept.
beside_holder(HELD ${WORK}/cam.state.lock
	HOLDER --device sim:state=cam.state,clock=real flash write first.bin --via firmware --verify
	SECOND --device sim:state=other/../cam.state flash write second.bin --offset 64K --verify)
expect_run(HOLDER 0 "verified: the flash holds first.bin" "")
expect_run(SECOND 1 "^$" "^tevra: the camera is in use by another tevra \\(pid [0-9]+: flash write first.bin --via firmware --verify\\); --wait waits for it$")
tevra(0 "holds first.bin" "" --device sim:state=cam.state flash verify first.bin)
tevra(3 "" "" --device sim:state=cam.state flash verify second.bin --offset 64K)
# Reads are refused too: they would see the camera halfway through the holder's job.
beside_holder(HELD ${WORK}/cam.state.lock
	HOLDER --device sim:state=cam.state,clock=real flash write first.bin --via firmware
	SECOND --json --device sim:state=${WORK}/cam.state reg read 0x1000)
expect_run(SECOND 1 "^{\"error\":\"the camera is in use by another tevra \\(pid [0-9]+: flash write first.bin --via firmware\\); --wait waits for it\",\"exitCode\":1}$" "")

# --wait: the second run starts once the first has saved; both images are kept.
beside_holder(HELD ${WORK}/cam.state.lock
	HOLDER --device sim:state=cam.state,clock=real flash write third.bin --via firmware --verify
	SECOND --wait --device sim:state=cam.state flash write second.bin --offset 64K --verify)
expect_run(HOLDER 0 "verified: the flash holds third.bin" "")
expect_run(SECOND 0 "verified: the flash holds second.bin" "^tevra: waiting for the camera, in use by another tevra \\(pid [0-9]+: flash write third.bin")
tevra(0 "holds third.bin" "" --device sim:state=cam.state flash verify third.bin)
tevra(0 "holds second.bin" "" --device sim:state=cam.state flash verify second.bin --offset 64K)
# --wait=SECONDS gives up when the holder is not done by then; --quiet says nothing meanwhile.
beside_holder(HELD ${WORK}/cam.state.lock
	HOLDER --device sim:state=cam.state,clock=real flash write first.bin --via firmware --verify
	SECOND --quiet --wait=0 --device sim:state=cam.state identify)
expect_run(SECOND 1 "^$" "^tevra: the camera is in use by another tevra \\(pid [0-9]+: flash write first.bin")
tevra(2 "" "bad --wait 'soon'" --wait=soon identify)

# A flash file is locked the same way, through a link to it too (wine shows a link of the
# host's file system as the file itself).
tevra(0 "" "" --device sim:flash=./flash.bin flash write first.bin)
set(link flash.bin)
if(NOT EMULATOR)
	file(CREATE_LINK flash.bin ${WORK}/link.bin SYMBOLIC)
	set(link link.bin)
endif()
beside_holder(HELD ${WORK}/flash.bin.lock
	HOLDER --device sim:flash=./flash.bin,clock=real flash write second.bin --via firmware --offset 8K
	SECOND --device sim:flash=./${link} sensor read 0x6C 0x3000)
expect_run(SECOND 1 "^$" "in use by another tevra \\(pid [0-9]+: flash write second.bin")
tevra(0 "holds first.bin" "" --device sim:flash=./${link} flash verify first.bin)
tevra(0 "holds second.bin" "" --device sim:flash=./flash.bin flash verify second.bin --offset 8K)

# A lock file a dead holder left, with its line, is no lock.
file(WRITE ${WORK}/cam.state.lock "tevra (pid 999999: flash write gone.bin)\n")
tevra(0 "controller +TC200" "^$" --device sim:state=cam.state identify)

# sim usbip holds the camera while its peer has it (here a peer that stays for 3 s and sends
# nothing); a flash write meanwhile is refused, or waits, and the server's save at the
# detach does not undo it.
if(USBIP)
	beside_holder(HELD ${WORK}/usb.state.lock FEED 3
		HOLDER --quiet --device sim:state=usb.state sim usbip --fd 0
		SECOND --device sim:state=usb.state flash write first.bin --verify)
	expect_run(HOLDER 0 "" "^$")
	expect_run(SECOND 1 "^$" "^tevra: the camera is in use by another tevra \\(pid [0-9]+: sim usbip --fd 0\\)")
	tevra(3 "" "" --device sim:state=usb.state flash verify first.bin)
	beside_holder(HELD ${WORK}/usb.state.lock FEED 3
		HOLDER --quiet --device sim:state=usb.state sim usbip --fd 0
		SECOND --wait --device sim:state=usb.state flash write first.bin --verify)
	expect_run(SECOND 0 "verified: the flash holds first.bin" "waiting for the camera, in use by another tevra \\(pid [0-9]+: sim usbip --fd 0\\)")
	tevra(0 "holds first.bin" "" --device sim:state=usb.state flash verify first.bin)
endif()
