# Shared by the packaging tests: run a command and check what it printed.

# run(WHAT COMMAND...): runs COMMAND; its stdout goes to RUN_OUT, and a failure ends the test.
function(run what)
	execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
			ERROR_VARIABLE err)
	if(NOT result EQUAL 0)
		message(FATAL_ERROR "${what}: ${ARGN}\nexit ${result}\n${out}${err}")
	endif()
	string(REPLACE "\r" "" out "${out}")
	string(STRIP "${out}" out)
	set(RUN_OUT "${out}" PARENT_SCOPE)
endfunction()

function(expect_match what text pattern)
	if(NOT text MATCHES "${pattern}")
		message(SEND_ERROR "${what}: '${text}' does not match '${pattern}'")
	else()
		message(STATUS "ok: ${what}")
	endif()
endfunction()

function(expect_equal what actual expected)
	if(NOT actual STREQUAL expected)
		message(SEND_ERROR "${what}: '${actual}', wanted '${expected}'")
	else()
		message(STATUS "ok: ${what}")
	endif()
endfunction()
