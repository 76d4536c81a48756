# Shared by the tool tests: runs tevra as a user would and checks exit code, stdout and stderr.
# TEVRA is the tool, EMULATOR what runs it (empty natively), WORK the scratch directory.

# tevra(CODE STDOUT_REGEX STDERR_REGEX ARGS...); leaves stdout in TEVRA_OUT, stderr in TEVRA_ERR. The output goes
# through files: wine's helper processes hold on to pipes for seconds after the tool has exited.
function(tevra code out_pattern err_pattern)
	execute_process(COMMAND ${EMULATOR} ${TEVRA} ${ARGN} WORKING_DIRECTORY ${WORK}
			RESULT_VARIABLE result OUTPUT_FILE ${WORK}/tevra.out ERROR_FILE ${WORK}/tevra.err)
	file(READ ${WORK}/tevra.out out)
	file(READ ${WORK}/tevra.err err)
	string(REPLACE "\r" "" out "${out}")
	string(REPLACE "\r" "" err "${err}")
	string(STRIP "${out}" out)
	string(STRIP "${err}" err)
	if(NOT result EQUAL code OR NOT out MATCHES "${out_pattern}"
			OR NOT err MATCHES "${err_pattern}")
		message(SEND_ERROR "tevra ${ARGN}: exit ${result} (wanted ${code})\n"
			"stdout: ${out}\nwanted: ${out_pattern}\n"
			"stderr: ${err}\nwanted: ${err_pattern}")
	else()
		message(STATUS "ok: tevra ${ARGN}")
	endif()
	set(TEVRA_OUT "${out}" PARENT_SCOPE)
	set(TEVRA_ERR "${err}" PARENT_SCOPE)
endfunction()

# A file's bytes as lowercase hex digits, two a byte.
function(hex_of file var)
	file(READ ${WORK}/${file} hex HEX)
	set(${var} "${hex}" PARENT_SCOPE)
endfunction()

# Bytes [first, first + count) of a hex string; count -1 runs to its end.
function(hex_slice hex first count var)
	math(EXPR at "${first} * 2")
	if(count EQUAL -1)
		set(length -1)
	else()
		math(EXPR length "${count} * 2")
	endif()
	string(SUBSTRING "${hex}" ${at} ${length} slice)
	set(${var} "${slice}" PARENT_SCOPE)
endfunction()

# COUNT erased bytes as hex.
function(hex_erased count var)
	math(EXPR count "${count}")
	string(REPEAT "ff" ${count} erased)
	set(${var} "${erased}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
	if(NOT actual STREQUAL expected)
		string(LENGTH "${actual}" actual_length)
		string(LENGTH "${expected}" expected_length)
		set(at 0)
		while(at LESS actual_length AND at LESS expected_length)
			string(SUBSTRING "${actual}" ${at} 2 a)
			string(SUBSTRING "${expected}" ${at} 2 b)
			if(NOT a STREQUAL b)
				break()
			endif()
			math(EXPR at "${at} + 2")
		endwhile()
		math(EXPR byte "${at} / 2" OUTPUT_FORMAT HEXADECIMAL)
		math(EXPR actual_bytes "${actual_length} / 2")
		math(EXPR expected_bytes "${expected_length} / 2")
		message(SEND_ERROR "${what}: first difference at byte ${byte} "
			"(${actual_bytes} bytes, ${expected_bytes} expected)")
	else()
		message(STATUS "ok: ${what}")
	endif()
endfunction()

# Parses TEXT as one JSON object and checks KEY=VALUE pairs of it; a KEY of the form
# a/0/b reaches into nested objects and arrays.
function(expect_json text)
	if(NOT text MATCHES "^{[^\n]*}$")
		message(SEND_ERROR "not one line holding one object: ${text}")
		return()
	endif()
	string(JSON type ERROR_VARIABLE error TYPE "${text}")
	if(error OR NOT type STREQUAL "OBJECT")
		message(SEND_ERROR "not one JSON object: ${text} (${error})")
		return()
	endif()
	foreach(pair ${ARGN})
		string(REPLACE "=" ";" parts "${pair}")
		list(GET parts 0 key)
		list(GET parts 1 wanted)
		string(REPLACE "/" ";" path "${key}")
		string(JSON value ERROR_VARIABLE error GET "${text}" ${path})
		if(error OR NOT value STREQUAL wanted)
			message(SEND_ERROR "${key} is '${value}', wanted '${wanted}' in ${text}")
		endif()
	endforeach()
endfunction()

# beside_holder(HELD GLOB HOLDER ARGS... SECOND ARGS... [FEED SECONDS]): runs tevra HOLDER and,
# once a lock file matching GLOB names it as the camera's holder, tevra SECOND beside it. FEED
# gives the holder a stdin that ends after SECONDS. Checks nothing; leaves the holder's exit
# code, stdout and stderr in HOLDER_CODE, HOLDER_OUT, HOLDER_ERR, and the second's in SECOND_*.
function(beside_holder)
	cmake_parse_arguments(PARSE_ARGV 0 run "" "HELD;FEED" "HOLDER;SECOND")
	set(feed "")
	if(run_FEED)
		set(feed COMMAND ${CMAKE_COMMAND} -E sleep ${run_FEED})
	endif()
	file(REMOVE ${WORK}/second.code)
	execute_process(
		COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${EMULATOR}" -DTEVRA=${TEVRA} -DWORK=${WORK}
			"-DHELD=${run_HELD}" -DNAME=second "-DARGS=${run_SECOND}"
			-P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tool_beside_holder.cmake
		${feed}
		COMMAND ${EMULATOR} ${TEVRA} ${run_HOLDER}
		WORKING_DIRECTORY ${WORK} RESULTS_VARIABLE codes
		OUTPUT_FILE ${WORK}/holder.out ERROR_FILE ${WORK}/holder.err)
	list(GET codes -1 holder_code)
	foreach(name holder second)
		set(out "")
		set(err "")
		if(EXISTS ${WORK}/${name}.out)
			file(READ ${WORK}/${name}.out out)
			file(READ ${WORK}/${name}.err err)
			string(REPLACE "\r" "" out "${out}")
			string(REPLACE "\r" "" err "${err}")
			string(STRIP "${out}" out)
			string(STRIP "${err}" err)
		endif()
		string(TOUPPER ${name} upper)
		set(${upper}_OUT "${out}" PARENT_SCOPE)
		set(${upper}_ERR "${err}" PARENT_SCOPE)
	endforeach()
	file(READ ${WORK}/second.code second_code)
	set(HOLDER_CODE "${holder_code}" PARENT_SCOPE)
	set(SECOND_CODE "${second_code}" PARENT_SCOPE)
endfunction()

# expect_run(WHO CODE STDOUT_REGEX STDERR_REGEX): checks what beside_holder left of WHO
# (HOLDER or SECOND).
function(expect_run who code out_pattern err_pattern)
	if(NOT "${${who}_CODE}" STREQUAL "${code}" OR NOT "${${who}_OUT}" MATCHES "${out_pattern}"
			OR NOT "${${who}_ERR}" MATCHES "${err_pattern}")
		message(SEND_ERROR "${who}: exit ${${who}_CODE} (wanted ${code})\n"
			"stdout: ${${who}_OUT}\nwanted: ${out_pattern}\n"
			"stderr: ${${who}_ERR}\nwanted: ${err_pattern}")
	else()
		message(STATUS "ok: ${who} exit ${code}")
	endif()
endfunction()
