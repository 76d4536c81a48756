# Runs tevra's flash commands where they follow a flash programmer's habits: writes verified
# unless told not to, and block protection shown, set, cleared and put back by the part's bits.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)

string(REPEAT "bytes a write is to leave on the flash; " 200 text)
string(SUBSTRING "${text}" 0 6144 text) # 0x1800 bytes
file(WRITE ${WORK}/text.bin "${text}")

# A write is verified by default and says so; --verify is still taken; --no-verify reads
# nothing back and says that too.
foreach(verify "" --verify)
	tevra(0 "\nverified: the flash holds text.bin$" "" flash write text.bin ${verify})
endforeach()
tevra(0 "" "" --json flash write text.bin --offset 0x2000)
expect_json("${TEVRA_OUT}" verified=ON)
tevra(0 "\nnot verified \\(--no-verify\\)$" "" flash write text.bin --no-verify)
set(verified_requests 0)
foreach(verify "" --no-verify)
	tevra(0 "" "" --json --device sim:state=./cost.state flash write text.bin ${verify})
	string(JSON requests GET "${TEVRA_OUT}" requests)
	if(verify STREQUAL "")
		set(verified_requests ${requests})
	elseif(NOT requests LESS verified_requests)
		message(SEND_ERROR "--no-verify sent ${requests} requests, a verified write ${verified_requests}")
	endif()
endforeach()
expect_json("${TEVRA_OUT}" verified=OFF)

# flash protect shows the status and what it guards; a part that powers up protected (BP0 and
# BP1 of the 64 KiB bf48-64k) guards all of it.
# (The state file is written once the camera changed; until then flash= says the part.)
set(camera --device sim:flash=bf48-64k,state=./bp.state)
tevra(0 "^status: +0x0C: block protection BP0 BP1 set \\(0x000000-0x00FFFF protected, the whole part\\)\npart: +bf48-64k: [^\n]+\n--bits: +0x8C " "" ${camera} flash protect)
# Set and cleared by the part's own bits; what the status register then holds is shown and kept.
foreach(case "--clear|0x00|no block protection"
		"--bits,0x04|0x04|block protection BP0 set \\(0x00C000-0x00FFFF protected\\)"
		"--set|0x0C|block protection BP0 BP1 set \\(0x000000-0x00FFFF protected, the whole part\\)")
	string(REPLACE "|" ";" fields "${case}")
	list(GET fields 0 option)
	list(GET fields 1 value)
	list(GET fields 2 meaning)
	string(REPLACE "," ";" option "${option}")
	tevra(0 "^status: +${value}: ${meaning}" "" ${camera} flash protect ${option})
	tevra(0 "^status: +${value}: ${meaning}" "" ${camera} flash protect)
endforeach()
tevra(0 "" "" --json ${camera} flash protect --clear)
expect_json("${TEVRA_OUT}" command=flash\ protect statusBefore=12 status/value=0 protectionBits=140
	part=bf48-64k)
# Bits the part does not protect by, and more than one change, are refused before any write.
tevra(2 "^$" "bad --bits 0x40: the bf48-64k protects by the status bits 0x8C only" ${camera} flash protect --bits 0x40)
tevra(2 "^$" "give one of --set, --clear and --bits" ${camera} flash protect --set --clear)
tevra(0 "^status: +0x00:" "" ${camera} flash protect)

# A part whose set SPRL lets a status write change bit 7 alone is cleared by one command.
file(WRITE ${WORK}/locked.state
	"tevra-sim-state 1\nprofile TC200\nflash-part 1f6501-64k\nflash-protection 0x84\nend\n")
tevra(0 "^status: +0x10: no block protection \\(BP0 clear\\); WP# high\n" ""
	--device sim:state=./locked.state flash protect --clear)

# A write lifts the protection it meets; with --restore-protection it puts it back once done.
tevra(0 "" "" ${camera} flash protect --set)
tevra(0 "\nblock protection 0x0C was cleared and put back\nverified" ""
	${camera} flash write text.bin --offset 0x1000 --restore-protection)
tevra(0 "^status: +0x0C: block protection BP0 BP1 set" "" ${camera} flash protect)
tevra(0 "" "" --json ${camera} flash write text.bin --offset 0x4000 --restore-protection)
expect_json("${TEVRA_OUT}" blockProtectionCleared=12 blockProtectionRestored=ON verified=ON)
tevra(0 "\nblock protection 0x0C was cleared\nverified" "" ${camera} flash write text.bin --offset 0x1000)
tevra(0 "^status: +0x00:" "" ${camera} flash protect)
