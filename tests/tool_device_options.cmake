# Runs tevra on simulated cameras as a user would: device descriptions, a state file carried across
# runs, JSON outputs, and usage errors that exit 2 and change nothing.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)

string(REPEAT "kept across runs " 256 text)
file(WRITE ${WORK}/image.bin "${text}") # 4352 bytes

# The JSON outputs: one object each.
tevra(0 "" "" --json identify)
expect_json("${TEVRA_OUT}" model=TC200 row=8 chipId=50 flashType=1)
tevra(0 "" "" --json flash id)
expect_json("${TEVRA_OUT}" manufacturerId=194 deviceId2=19 part=c22013-512k)
tevra(0 "" "" --json reg read 0x101F)
expect_json("${TEVRA_OUT}" address=4127)
tevra(0 "" "" --json sensor read 0x6C 0x3000)
expect_json("${TEVRA_OUT}" slave=108 register=12288 value=42)

# One camera across runs: its profile, sensor registers and flash stay in the state file.
set(camera "sim:profile=TB100-R2,state=./camera.state")
tevra(0 "^0x3500 <- 0x5A$" "" --device ${camera} sensor write 0x6C 0x3500 0x5A)
tevra(0 "" "^$" --json --device sim:state=./camera.state
	flash write image.bin --offset 0x40000)
expect_json("${TEVRA_OUT}" via=spi unitsWritten=2)
tevra(0 "" "" --json --device sim:state=./camera.state identify)
expect_json("${TEVRA_OUT}" model=TB100 row=3)
tevra(0 "" "" --json --device sim:state=./camera.state sensor read 0x6C 0x3500)
expect_json("${TEVRA_OUT}" value=90)
tevra(0 "" "" --json --device sim:state=./camera.state flash verify image.bin --offset 0x40000)
expect_json("${TEVRA_OUT}" matches=ON differences=0)

# A byte changed in the state file between runs is a byte changed in the flash.
file(READ ${WORK}/camera.state state)
if(NOT state MATCHES "^tevra-sim-state 1\nprofile TB100-R2\n.*\nflash 0x040000 6B657074")
	message(SEND_ERROR "the state file does not hold the camera: ${state}")
endif()
string(REPLACE "flash 0x040000 6B657074" "flash 0x040000 6B657073" edited "${state}")
file(WRITE ${WORK}/camera.state "${edited}")
tevra(3 "" "first difference at 0x040003: the flash holds 0x73, 0x74 was expected \\(1 byte differs, in 1 range: 0x040003-0x040003\\)"
	--device sim:state=./camera.state flash verify image.bin --offset 0x40000)

# Usage errors: one line on stderr, exit 2, and the camera's state file untouched.
file(READ ${WORK}/camera.state before HEX)
string(REPEAT "x" 524289 too_big)
file(WRITE ${WORK}/big.bin "${too_big}")
foreach(case
		"flash write missing.bin"
		"flash write big.bin"
		"flash write image.bin --offset 0x7F000"
		"flash read out.bin --offset 0x80000"
		"flash write image.bin --offset 12z"
		"flash write image.bin --offset 0x1F000 --via firmware"
		"flash write image.bin --via usb"
		"flash erase --offset 0x1000"
		"sensor write 0x6C 0x3500 0x100")
	separate_arguments(words UNIX_COMMAND "${case}")
	tevra(2 "^$" "^tevra: [^\n]+$" --device sim:state=./camera.state ${words})
endforeach()
foreach(options
		"sim:state=./camera.state,profile=TZ900"
		"sim:state=./camera.state,profile=TC200"
		"sim:state=./camera.state,speed=fast"
		"sim:state=./camera.state,serial=two words"
		"sim:state=./camera.state,flash=c22013-1m")
	tevra(2 "^$" "^tevra: [^\n]+$" --device ${options} flash write image.bin)
endforeach()
file(READ ${WORK}/camera.state after HEX)
expect_equal("state file after the usage errors" "${after}" "${before}")
if(EXISTS ${WORK}/out.bin)
	message(SEND_ERROR "a refused read left out.bin")
endif()

# A state file that is not whole is refused.
string(REPLACE "\nend\n" "\n" cut "${edited}")
file(WRITE ${WORK}/cut.state "${cut}")
tevra(2 "^$" "^tevra: state file './cut.state' line [0-9]+: cut short" --device sim:state=./cut.state
	reg read 0x101F)

tevra(0 "TB100-R2.*none: a bare controller.*c22013-512k +512 KiB +9F: C2 20 13" "" sim list)
