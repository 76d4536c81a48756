# Writes the git revision of SOURCE_DIR into OUTPUT as a C++ header; `unknown` outside git.
# Runs at every build and rewrites OUTPUT only when the revision changed, so a build with
# nothing new to do stays clean.
set(revision unknown)
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
	# Only a checkout of this source tree counts, not a repository that happens to hold it.
	execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
			OUTPUT_VARIABLE top RESULT_VARIABLE top_result
			OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
	if(top_result EQUAL 0)
		file(REAL_PATH "${top}" top)
		file(REAL_PATH "${SOURCE_DIR}" source)
	endif()
	if(top_result EQUAL 0 AND top STREQUAL source)
		execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
				OUTPUT_VARIABLE head RESULT_VARIABLE head_result
				OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
		if(head_result EQUAL 0)
			set(revision ${head})
			# Tracked files changed since that commit; --no-optional-locks leaves the
			# index alone while other git commands may run in the same tree.
			execute_process(COMMAND ${GIT_EXECUTABLE} --no-optional-locks -C ${SOURCE_DIR}
					status --porcelain --untracked-files=no
					OUTPUT_VARIABLE changes ERROR_QUIET)
			if(NOT changes STREQUAL "")
				string(APPEND revision "-dirty")
			endif()
		endif()
	endif()
endif()
set(content "// Generated at build time: the git revision the tool was built from.\n#pragma once\n#define TEVRA_GIT_REVISION \"${revision}\"\n")
set(old "")
if(EXISTS ${OUTPUT})
	file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
	file(WRITE ${OUTPUT} "${content}")
endif()
