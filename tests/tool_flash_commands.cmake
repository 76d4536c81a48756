# Runs `tevra flash ...` on the simulated camera as a user would: partial writes that keep their
# neighbours, both paths and the choice between them, verify, erase, read and dump.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)

set(flash_size 0x80000) # the default part, c22013-512k, in 4 KiB sectors
set(via_firmware "via firmware: the TC200's firmware answers")
set(via_spi_asked "via spi, as asked")
# What every job's report ends with.
set(cost "; [1-9][0-9,]* requests, [0-9]+\\.[0-9] s of camera time")

# What the default camera's flash holds: its firmware image, the rest erased.
tevra(0 "firmware image version 0x00010000, 32768 bytes" ""
	sim image firmware.bin --version 0x00010000)
hex_of(firmware.bin firmware)
math(EXPR blank "${flash_size} - 32768")
hex_erased(${blank} tail)
set(factory "${firmware}${tail}")

# An image of text, unlike the firmware in every byte: 0x1800 bytes from 0x1100 cover sector 1
# from 0x100 on and sector 2 up to 0x900.
string(REPEAT "image of text for a partial write. " 176 text)
string(SUBSTRING "${text}" 0 6144 text)
file(WRITE ${WORK}/part.bin "${text}")
hex_of(part.bin part)

# A partial write keeps the bytes of the sectors it shares; a repeat finds nothing to change.
tevra(0 "^wrote part.bin to 0x001100-0x0028FF in 4 KiB units: 2 written, 0 unchanged; 2048 bytes around it kept${cost}\nverified: the flash holds part.bin$"
	"^${via_firmware}" --device sim:flash=./kept.bin flash write part.bin --offset 0x1100 --verify)
hex_of(kept.bin kept)
hex_slice("${factory}" 0 0x1100 before)
hex_slice("${factory}" 0x2900 -1 after)
expect_equal("partial write, preserved" "${kept}" "${before}${part}${after}")
tevra(0 "" "^$" --json --device sim:flash=./kept.bin flash write part.bin --offset 0x1100 --verify)
expect_json("${TEVRA_OUT}" via=firmware unitsWritten=0 unitsUnchanged=2 verified=ON)

# Without preserving, the rest of those sectors is erased, and the tool says so.
tevra(0 "in 4 KiB units: 2 written, 0 unchanged${cost}\nverified: the flash holds part.bin$" "${via_spi_asked}\nnote: 2048 bytes beside the image"
	--device sim:flash=./loose.bin flash write part.bin --offset 0x1100 --no-preserve --via spi)
hex_of(loose.bin loose)
hex_slice("${factory}" 0 0x1000 before)
hex_slice("${factory}" 0x3000 -1 after)
hex_erased(0x100 low)
hex_erased(0x700 high)
expect_equal("partial write, not preserved" "${loose}" "${before}${low}${part}${high}${after}")

# Across the paths: what the firmware wrote reads back through the SPI engine, and the reverse.
tevra(0 "^$" "^$" --quiet --device sim:flash=./kept.bin flash read back.bin --offset 0x1100
	--length 0x1800 --via spi)
hex_of(back.bin back)
expect_equal("firmware write, SPI read" "${back}" "${part}")
tevra(0 "^read 0x001000-0x002FFF \\(8192 bytes\\) to back.bin${cost}$"
	"^${via_firmware}.*read \\[#+\\] 8.0 KiB / 8.0 KiB 100%" --progress
	--device sim:flash=./loose.bin flash read back.bin --offset 0x1000 --length 0x2000)
hex_of(back.bin back)
expect_equal("SPI write, firmware read" "${back}" "${low}${part}${high}")

# auto takes the SPI engine past the firmware's reach, and where the firmware does not answer.
tevra(0 "^wrote part.bin to 0x030000-0x0317FF in 4 KiB units: 2 written.*\nverified" "^via spi: the range starts past 0x01FFFF"
	--device sim:flash=./high.bin flash write part.bin --offset 0x30000 --verify)
tevra(0 "^0x000000-0x007FFF holds firmware.bin${cost}$" "^via spi: the camera's firmware does not answer$"
	--device sim:profile=none flash verify firmware.bin)
tevra(1 "^$" "^tevra: the camera's firmware does not answer"
	--device sim:profile=none flash verify firmware.bin --via firmware)

# verify finds the first byte that differs, and exits 3.
string(SUBSTRING "${text}" 0 291 head) # up to 0x123
string(SUBSTRING "${text}" 292 -1 rest)
file(WRITE ${WORK}/changed.bin "${head}#${rest}")
tevra(3 "^$" "tevra: the flash does not hold changed.bin: first difference at 0x000123: the flash holds 0x[0-9A-F][0-9A-F], 0x23 was expected \\(1 byte differs, in 1 range: 0x000123-0x000123\\)$"
	--device sim:image=part.bin flash verify changed.bin)

# A camera pulled out in the middle of a write: the tool says how far the image got, and the
# flash shows just that. The sector at 0x3000 holds its part already, so --skip-unchanged
# writes two runs, and the camera goes in the second.
string(REPEAT "${text}" 4 long_text) # 0x6000 bytes, six sectors from 0x1000
file(WRITE ${WORK}/long.bin "${long_text}")
string(SUBSTRING "${long_text}" 8192 4096 middle_text)
file(WRITE ${WORK}/middle.bin "${middle_text}")
tevra(0 "" "" --device sim:flash=./unplugged.bin flash write middle.bin --offset 0x3000)
tevra(1 "^$" "writing the flash at 0x004000-0x006FFF via firmware failed: the camera does not answer. 0x004000-0x006FFF may now be erased or half written; 0x001000-0x003FFF holds the image. Write the image again$"
	--device sim:flash=./unplugged.bin,unplug=9000 flash write long.bin --offset 0x1000
	--skip-unchanged)
if(TEVRA_ERR MATCHES "writing the flash at 0x([0-9A-F]+)-")
	math(EXPR failed "0x${CMAKE_MATCH_1}")
	math(EXPR got "${failed} - 0x1000")
	hex_of(unplugged.bin unplugged)
	hex_slice("${unplugged}" 0x1000 ${got} actual)
	hex_of(long.bin long)
	hex_slice("${long}" 0 ${got} expected)
	expect_equal("the image up to the failed unit" "${actual}" "${expected}")
endif()

# A read that fails leaves the file it was to replace as it was.
file(WRITE ${WORK}/backup.bin "an earlier backup")
tevra(1 "^$" "^via firmware.*\ntevra: reading the flash at 0x[0-9A-F]+-0x[0-9A-F]+ via firmware failed: the camera does not answer$"
	--device sim:unplug=600 flash read backup.bin --length 0x4000)
file(READ ${WORK}/backup.bin backup)
if(NOT backup STREQUAL "an earlier backup" OR EXISTS ${WORK}/backup.bin.part)
	message(SEND_ERROR "a failed read changed backup.bin or left backup.bin.part")
endif()

# An erase of part of three sectors keeps the rest of them; the whole sector between is erased
# by a write of no bytes, the two others written back around their 0xFF.
tevra(0 "^erased 0x000800-0x0027FF in 4 KiB units: 3 erased, 0 already blank; 4096 bytes around it kept${cost}$" ""
	--device sim:flash=./erased.bin flash erase --offset 0x800 --length 0x2000 --via spi)
hex_of(erased.bin erased)
hex_slice("${factory}" 0 0x800 before)
hex_slice("${factory}" 0x2800 -1 after)
hex_erased(0x2000 middle)
expect_equal("partial erase" "${erased}" "${before}${middle}${after}")

tevra(0 "^000000: 54 56 46 57 00 00 01 00 [0-9A-F ]+  TVFW[^\n]*\n000010: 10 11 12" ""
	flash dump --length 32)
tevra(0 "^usage: tevra flash write FILE .*--no-preserve" "" flash write --help)

# The simulated camera's flash is sized as a real camera's is, by what it answers and the table
# of real parts: the part kept for the 9D 10 row answers no 0x9F and is in no table of real
# parts, so nothing tells its size and a read must be given one; flash id still names the part
# the camera was built with.
tevra(2 "^$" "the flash's size is not known: give --length$" --device sim:9d10-128k flash read none.bin)
tevra(0 "\nfitted: +9d10-128k$" "" --device sim:9d10-128k flash id)
