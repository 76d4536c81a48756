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

# --via auto splits a range at the firmware's reach: the bytes below 0x20000 through the
# firmware, the rest through the SPI engine, for reads, writes (and their pre-reads) and
# verifies; the job says which bytes went which way, and costs less than the SPI engine alone.
tevra(0 "" "" sim image firmware.bin --length 0x8000)
tevra(0 "" "" --device sim:state=./split.state flash write firmware.bin)
string(REPEAT "${text}" 2 across) # 0x3000 bytes, 0x01F800-0x0227FF
file(WRITE ${WORK}/across.bin "${across}")
tevra(0 "^wrote across.bin to 0x01F800-0x0227FF in 4 KiB units: 4 written, 0 unchanged; 4096 bytes around it kept;[^\n]*\nverified: the flash holds across.bin$"
	"^via firmware and spi: 0x01F800-0x01FFFF \\(2048 bytes\\) through the TC200's firmware, 0x020000-0x0227FF \\(10240 bytes\\) through the SPI engine, beyond the firmware's reach$"
	--device sim:state=./split.state flash write across.bin --offset 0x1F800)
foreach(via auto spi)
	tevra(0 "" "" --json --device sim:state=./split.state flash read ${via}.bin --via ${via})
	string(JSON ${via}_seconds GET "${TEVRA_OUT}" cameraSeconds)
endforeach()
expect_json("${TEVRA_OUT}" via=spi paths/0/via=spi paths/0/length=524288)
tevra(0 "" "" --json --device sim:state=./split.state flash read auto.bin)
expect_json("${TEVRA_OUT}" via=firmware+spi paths/0/via=firmware paths/0/offset=0
	paths/0/length=131072 paths/1/via=spi paths/1/offset=131072 paths/1/length=393216)
hex_of(auto.bin auto)
hex_of(spi.bin spi)
expect_equal("the split read and the SPI engine's" "${auto}" "${spi}")
hex_of(firmware.bin image)
hex_slice("${auto}" 0 0x8000 head)
expect_equal("the firmware image, read through the firmware" "${head}" "${image}")
hex_of(across.bin across_hex)
hex_slice("${auto}" 0x1F800 0x3000 middle)
expect_equal("the image across the split" "${middle}" "${across_hex}")
if(NOT auto_seconds LESS spi_seconds)
	message(SEND_ERROR "the split read took ${auto_seconds} s, the SPI engine alone ${spi_seconds} s")
endif()
tevra(0 "^0x01F800-0x0227FF holds across.bin" "^via firmware and spi: "
	--device sim:state=./split.state flash verify across.bin --offset 0x1F800)

# An erase reads only the units partly in its range: one of whole units costs its erase and the
# read-back that checks it, where a read of the range alone costs about the same as that check.
tevra(0 "" "" --json --device sim:state=./split.state flash read range.bin --offset 0x21000 --length 0x4000 --via spi)
string(JSON read_requests GET "${TEVRA_OUT}" requests)
tevra(0 "" "" --json --device sim:state=./split.state flash erase --offset 0x21000 --length 0x4000 --via spi)
expect_json("${TEVRA_OUT}" unitsErased=4 bytesPreserved=0 verified=ON)
string(JSON erase_requests GET "${TEVRA_OUT}" requests)
math(EXPR limit "${read_requests} * 3 / 2")
if(NOT erase_requests LESS limit)
	message(SEND_ERROR "an erase of whole units sent ${erase_requests} requests, a read of them ${read_requests}")
endif()
tevra(0 "" "" --device sim:state=./split.state flash read before.bin --offset 0x1F000 --length 0x2000)
tevra(0 "^erased 0x01F800-0x0207FF in 4 KiB units: 2 erased, 0 already blank; 4096 bytes around it kept" "^via firmware and spi: 0x01F800-0x01FFFF"
	--device sim:state=./split.state flash erase --offset 0x1F800 --length 0x1000)
tevra(0 "" "" --device sim:state=./split.state flash read kept.bin --offset 0x1F000 --length 0x2000)
hex_of(kept.bin kept)
hex_of(before.bin before)
hex_erased(0x1000 blank)
hex_slice("${before}" 0 0x800 low)
hex_slice("${before}" 0x1800 0x800 high)
expect_equal("the units at the ends of an erase" "${kept}" "${low}${blank}${high}")

# flash erase --all: the part's chip erase and its datasheet's wait, not a range of units; the
# bf48-64k powers up protected, which the erase lifts first.
tevra(0 "^erased the whole part, 0x000000-0x00FFFF, with one chip erase \\(0x60\\); not read back \\(--verify reads it\\); [0-9]+ requests, 2\\.[0-9] s of camera time$"
	"^via spi: the bf48-64k's own erase commands, one chip erase \\(0x60\\)$"
	--device sim:flash=bf48-64k,state=./whole.state flash erase --all)
tevra(0 "" "" --device sim:state=./whole.state flash read whole.bin)
hex_of(whole.bin whole)
hex_erased(0x10000 blank)
expect_equal("the part after a chip erase" "${whole}" "${blank}")
tevra(0 "^status: +0x00:" "" --device sim:state=./whole.state flash protect)
tevra(0 "" "" --json --device sim:state=./split.state flash erase --all)
expect_json("${TEVRA_OUT}" all=ON length=524288 eraseOpcode=96 eraseBlock=524288 eraseCommands=1
	verified=OFF)
string(JSON seconds GET "${TEVRA_OUT}" cameraSeconds)
if(seconds GREATER 2.1)
	message(SEND_ERROR "a chip erase of 2.0 s took ${seconds} s of camera time")
endif()
tevra(0 "checked blank" "" --device sim:state=./split.state flash erase --all --verify)
tevra(2 "^$" "flash erase --all erases the whole part: it takes no --offset or --length"
	flash erase --all --offset 0x1000)
tevra(2 "^$" "it takes --via spi or auto" flash erase --all --via firmware)

# The index of the last request a traced run sent: its trace's lines begin with their number.
function(last_request trace var)
	file(STRINGS ${WORK}/${trace} lines REGEX "^[0-9]+ ")
	list(GET lines -1 line)
	string(REGEX REPLACE "^([0-9]+) .*" "\\1" index "${line}")
	set(${var} ${index} PARENT_SCOPE)
endfunction()

# A second Ctrl-C that comes once the job has stopped on the first (here as the run's last
# request goes out, after the job) still lets the run report and exit 130, the JSON object
# too; one during the job stops it at once, with the object as well.
set(read --json flash read stop.bin --length 0x8000 --via spi)
tevra(130 "" "" --trace ./stop.txt --device sim:interrupt=3000 ${read})
last_request(stop.txt last)
tevra(130 "^{\"error\":\"interrupted \\(Ctrl-C\\): the flash was not changed\",\"exitCode\":130}$"
	"stopping after the current call; Ctrl-C again stops at once\ntevra: interrupted"
	--device sim:interrupt=3000:${last} ${read})
tevra(130 "^{\"error\":\"stopped at once by a second Ctrl-C: what the flash holds in the job's range is not known\",\"exitCode\":130}$"
	"" --device sim:interrupt=3000:3005 ${read})

# The same with real signals: two Ctrl-C 5 ms apart while an erase waits out its sectors in real
# time (clock=real) stop the tool at once, and with --json it still leaves its object.
if(EMULATOR)
	message(STATUS "skipped: real SIGINTs, which wine does not pass to the tool as such")
else()
	# The presses come once the job's requests show in its trace, however slowly it started.
	execute_process(COMMAND sh -c "'${TEVRA}' --json --trace signals.trace --device sim:clock=real flash erase --offset 0 --length 0x4000 --via spi >signals.out 2>signals.err & pid=$!; i=0; while [ ! -s signals.trace ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i + 1)); done; sleep 0.2; kill -INT $pid; sleep 0.005; kill -INT $pid; wait $pid; echo $? >signals.rc"
		WORKING_DIRECTORY ${WORK})
	file(READ ${WORK}/signals.rc rc)
	file(READ ${WORK}/signals.out out)
	string(STRIP "${rc}" rc)
	string(STRIP "${out}" out)
	if(NOT rc EQUAL 130 OR NOT out MATCHES "^{\"error\":\"(stopped at once by a second Ctrl-C|interrupted \\(Ctrl-C\\))[^\n]*\"exitCode\":130}$")
		message(SEND_ERROR "two real Ctrl-C: exit ${rc}, stdout '${out}'")
	else()
		message(STATUS "ok: two real Ctrl-C 5 ms apart")
	endif()
endif()

# An erase stopped in its read-back says what it left: the range erased, not an image.
set(erase --device sim:flash=./erase.bin flash erase --offset 0x4000 --length 0x2000 --via spi)
tevra(0 "" "" --trace ./erase.txt ${erase})
last_request(erase.txt last)
math(EXPR press "${last} - 40000")
tevra(130 "^$" "interrupted \\(Ctrl-C\\): the range was erased but not checked blank$"
	--device sim:flash=./erase.bin,interrupt=${press} flash erase --offset 0x4000 --length 0x2000 --via spi)

# identify prints what it read and exits 1 naming the field the camera did not answer.
tevra(1 "\nChipId +unreadable\n.*\nflash status +0x00" "^tevra: the camera did not answer for: ChipId$"
	--device sim:refuse=10 identify)
tevra(1 "" "" --json --device sim:refuse=10 identify)
expect_json("${TEVRA_OUT}" model=TC200 exitCode=1 error=the\ camera\ did\ not\ answer\ for:\ ChipId)

# One identification, said one way: the id the part is known by.
tevra(0 "^id: +C8 40 11\n.*\npart: +c84011-128k" "" --device sim:flash=c84011-128k flash id)
tevra(0 "" "" --json --device sim:flash=c84011-128k identify)
expect_json("${TEVRA_OUT}" flashJedec/0=200 flashJedec/1=64 flashJedec/2=17)

# Range messages name the input's real end and the limit that matters.
string(REPEAT "0123456789abcdef" 32768 half) # 512 KiB
file(WRITE ${WORK}/full.bin "${half}")
tevra(2 "^$" "^tevra: the image 0x000000-0x07FFFF runs past 0x01FFFF, the highest address the firmware path reaches$"
	flash write full.bin --via firmware)
string(REPEAT "${half}" 40 huge) # 20 MiB
file(WRITE ${WORK}/huge.bin "${huge}")
tevra(2 "^$" "^tevra: the image 0x000000-0x13FFFFF runs past the flash's last byte 0x07FFFF$"
	flash write huge.bin)
file(REMOVE ${WORK}/huge.bin)
file(WRITE ${WORK}/cal.bin "lens calibration v2")
tevra(2 "^$" "^tevra: the block 0xFFFF \\+ 19 bytes runs past register 0xFFFF$"
	sensor load 0x6C 0xFFFF cal.bin)

# Unknown options are options, and a slip gets the nearest name, for commands as well.
foreach(case "--jsn identify|unknown option '--jsn': did you mean --json\\?"
		"flash write text.bin --verfy|unknown option '--verfy': did you mean --verify\\?"
		"flash read a.bin --lenght 4|unknown option '--lenght': did you mean --length\\?"
		"idntify|unknown command 'idntify': did you mean identify\\?"
		"flash wrte text.bin|unknown command 'flash wrte': did you mean flash write\\?"
		"reg read 0 --nothing-like-it|unknown option '--nothing-like-it'$")
	string(REPLACE "|" ";" fields "${case}")
	list(GET fields 0 command)
	list(GET fields 1 message)
	separate_arguments(words UNIX_COMMAND "${command}")
	tevra(2 "^$" "^tevra: ${message}" ${words})
endforeach()

# flash write - takes the image from stdin, as flash read - puts it on stdout.
execute_process(COMMAND ${EMULATOR} ${TEVRA} --device sim:state=./stdin.state flash write - --offset 0x6000
	INPUT_FILE ${WORK}/text.bin WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result
	OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "^wrote stdin to 0x006000-0x0077FF.*\nverified: the flash holds the image from stdin")
	message(SEND_ERROR "flash write - : exit ${result}\n${out}${err}")
endif()
tevra(0 "^0x006000-0x0077FF holds text.bin" "" --device sim:state=./stdin.state flash verify text.bin --offset 0x6000)

# An output closed before the run writes to it (a reader that left, as 'head' does) fails the
# run as a full one does, exit 1, and the simulated camera is saved all the same.
if(EMULATOR)
	message(STATUS "skipped: a closed pipe as output, which wine does not pass as one")
else()
	foreach(case "flash write text.bin --offset 0x9000 2>&1|pipe.state" "flash read - 2>read.err|none")
		string(REPLACE "|" ";" fields "${case}")
		list(GET fields 0 command)
		list(GET fields 1 state)
		set(device "")
		if(NOT state STREQUAL "none")
			set(device "--device sim:state=./${state}")
		endif()
		file(REMOVE ${WORK}/rc.txt)
		execute_process(COMMAND sh -c "(sleep 0.5; '${TEVRA}' ${device} ${command}; echo $? > rc.txt) | true"
			WORKING_DIRECTORY ${WORK})
		file(READ ${WORK}/rc.txt rc)
		string(STRIP "${rc}" rc)
		if(NOT rc EQUAL 1)
			message(SEND_ERROR "'${command}' into a closed pipe exited ${rc}, not 1")
		endif()
	endforeach()
	tevra(0 "^0x009000-0x00A7FF holds text.bin" "" --device sim:state=./pipe.state flash verify text.bin --offset 0x9000)
endif()

# -v writes every request to stderr as one compact line, as many as the job reports; a long
# job first says how large its trace grows, and --trace stays compact.
tevra(0 "" "" --json -v flash read small.bin --length 64)
string(JSON requests GET "${TEVRA_OUT}" requests)
string(REGEX MATCHALL "(^|\n)[0-9]+ [0-9]+\\.[0-9]+ (Set|Get|Ks[A-Za-z]*) [0-9A-F]+:[0-9]+" lines "${TEVRA_ERR}")
list(LENGTH lines traced)
if(NOT traced EQUAL requests OR traced EQUAL 0)
	message(SEND_ERROR "-v printed ${traced} requests, the job reports ${requests}")
endif()
tevra(0 "" "^note: the job sends about [0-9]+ requests: about [0-9]+ MB of trace in ./long.txt$"
	--json -d sim --trace ./long.txt flash read long.bin --length 0x8000 --via spi)
string(JSON requests GET "${TEVRA_OUT}" requests)
file(SIZE ${WORK}/long.txt size)
math(EXPR per_request "${size} / ${requests}")
if(per_request GREATER 64)
	message(SEND_ERROR "the trace takes ${per_request} bytes a request")
endif()
file(REMOVE ${WORK}/long.txt)

# --progress into a file is as wide as COLUMNS says; a narrow line drops whole fields (the
# rate, the bar, the amounts) and never cuts one: the time stays whole.
foreach(columns 20 30 40 60 100)
	set(ENV{COLUMNS} ${columns})
	tevra(0 "" "" --progress flash read narrow.bin --length 0x8000 --via spi)
	string(REGEX MATCHALL "(^|\n)read [^\n]*" lines "${TEVRA_ERR}")
	list(LENGTH lines count)
	if(count EQUAL 0)
		message(SEND_ERROR "no progress line at ${columns} columns: ${TEVRA_ERR}")
	endif()
	foreach(line IN LISTS lines)
		string(STRIP "${line}" line)
		string(LENGTH "${line}" length)
		if(NOT length LESS columns)
			message(SEND_ERROR "a line of ${length} columns at COLUMNS=${columns}: ${line}")
		endif()
		if(NOT line MATCHES "^read( \\[[#.]+\\])?( [0-9.]+ (B|KiB) / 32.0 KiB)? +[0-9]+%( +[0-9.]+ (B|KiB)/s)? (in [0-9]+:[0-9][0-9]|[0-9]+:[0-9][0-9] left|--:-- left)$")
			message(SEND_ERROR "a field cut at COLUMNS=${columns}: '${line}'")
		endif()
	endforeach()
	if(columns EQUAL 100 AND NOT lines MATCHES "read \\[#+\\] 32.0 KiB / 32.0 KiB 100% +[0-9.]+ B/s in ")
		message(SEND_ERROR "no whole line at 100 columns: ${lines}")
	endif()
endforeach()
unset(ENV{COLUMNS})
