# tevra --version and --version --json: the project version, the build, and the git revision the
# sources are at. With REVISION_SCRIPT, also the script that finds the revision, in scratch trees.
# TEVRA is the tool, EMULATOR what runs it, VERSION and BUILD what it must say, SOURCE_DIR the
# sources, WORK a scratch directory.
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run(version ${EMULATOR} ${TEVRA} --version)
string(REPLACE "." "\\." version_pattern "${VERSION}")
set(pattern "^tevra ${version_pattern} \\(revision ([0-9a-f]+(-dirty)?|unknown), ${BUILD} build\\)$")
expect_match("tevra --version" "${RUN_OUT}" "${pattern}")
string(REGEX REPLACE "${pattern}" "\\1" revision "${RUN_OUT}")
run(json ${EMULATOR} ${TEVRA} --json --version)
foreach(key version revision build)
	string(JSON value ERROR_VARIABLE error GET "${RUN_OUT}" ${key})
	set(wanted_version "${VERSION}")
	set(wanted_revision "${revision}")
	set(wanted_build "${BUILD}")
	expect_equal("tevra --json --version: ${key}" "${value}" "${wanted_${key}}")
endforeach()

find_program(GIT git)
if(GIT)
	execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
		OUTPUT_VARIABLE head RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
	if(result EQUAL 0)
		# The tool may have been built before the last commit; then it says so by -dirty or an
		# older revision, so only a built tree at HEAD is checked.
		string(REGEX REPLACE "-dirty$" "" built "${revision}")
		if(built STREQUAL head OR revision STREQUAL "unknown")
			expect_equal("the revision is the checkout's" "${built}" "${head}")
		endif()
	endif()
endif()

if(NOT REVISION_SCRIPT OR NOT GIT)
	return()
endif()
function(revision_of dir var)
	execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -DOUTPUT=${WORK}/revision.h
		-P ${REVISION_SCRIPT} RESULT_VARIABLE result)
	file(READ ${WORK}/revision.h header)
	if(NOT result EQUAL 0 OR NOT header MATCHES "#define TEVRA_GIT_REVISION \"([^\"]*)\"")
		message(FATAL_ERROR "${REVISION_SCRIPT} on ${dir}: exit ${result}\n${header}")
	endif()
	set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# A tree that is not a checkout of its own, even inside one, has no revision.
file(MAKE_DIRECTORY ${WORK}/plain)
revision_of(${WORK}/plain found)
expect_equal("a tree outside git" "${found}" "unknown")

# A checkout: its HEAD, then -dirty once a tracked file changed.
set(repo ${WORK}/repo)
file(WRITE ${repo}/file.txt "one\n")
set(git ${GIT} -C ${repo} -c user.name=test -c user.email=test@example.invalid)
run(init ${git} init -q)
run(add ${git} add file.txt)
run(commit ${git} commit -q -m one)
run(head ${git} rev-parse --short=12 HEAD)
set(head "${RUN_OUT}")
revision_of(${repo} found)
expect_equal("a clean checkout" "${found}" "${head}")
# The header is left alone when the revision has not changed, so nothing rebuilds.
execute_process(COMMAND touch -d @1000000000 ${WORK}/revision.h)
revision_of(${repo} found)
file(TIMESTAMP ${WORK}/revision.h stamp "%s" UTC)
expect_equal("an unchanged revision leaves the header alone" "${stamp}" "1000000000")
file(WRITE ${repo}/file.txt "two\n")
revision_of(${repo} found)
expect_equal("a checkout with a changed file" "${found}" "${head}-dirty")
