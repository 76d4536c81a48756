# Installs the native build into a scratch prefix and uses it as another project would: the README's
# C example built by find_package(Tevra) and by pkg-config, run against the installed library.
# BUILD_DIR is the build, SOURCE_DIR the sources, WORK the scratch directory, VERSION the
# project version, C_COMPILER and C_FLAGS what builds the example.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/readme_example.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
set(prefix ${WORK}/prefix)

run(install ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
foreach(file include/tevra/tevra.h lib/libTevra_lib.so.${VERSION} lib/libTevra_lib.so.${major}
		lib/libTevra_lib.so bin/tevra lib/cmake/Tevra/TevraConfig.cmake
		lib/cmake/Tevra/TevraConfigVersion.cmake lib/pkgconfig/tevra.pc
		share/man/man1/tevra.1.gz share/bash-completion/completions/tevra)
	if(NOT EXISTS ${prefix}/${file})
		message(SEND_ERROR "not installed: ${file}")
	endif()
endforeach()
run(soname readelf -d ${prefix}/lib/libTevra_lib.so.${VERSION})
expect_match("the library's soname" "${RUN_OUT}" "\\(SONAME\\) +Library soname: \\[libTevra_lib\\.so\\.${major}\\]")
run(version ${prefix}/bin/tevra --version)
expect_match("the installed tool's version" "${RUN_OUT}" "^tevra ${VERSION} \\(revision [0-9a-z-]+, native build\\)$")

# The README's example, built by find_package against the installed tree alone.
set(consumer ${WORK}/consumer)
file(WRITE ${consumer}/example.c "${README_EXAMPLE_C}")
file(WRITE ${consumer}/CMakeLists.txt "${README_EXAMPLE_CMAKE}")
file(APPEND ${consumer}/CMakeLists.txt
	"target_compile_options(example PRIVATE -std=c99 -Wall -Wextra -Werror -pedantic)\n")
run(configure ${CMAKE_COMMAND} -S ${consumer} -B ${consumer}/build -G Ninja
	-DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix})
run(build ${CMAKE_COMMAND} --build ${consumer}/build)
run(example ${consumer}/build/example)
expect_equal("the example built by find_package" "${RUN_OUT}" "${README_EXAMPLE_OUTPUT}")

# The version file: a program that asks for another major version is refused.
file(WRITE ${WORK}/major/CMakeLists.txt
	"cmake_minimum_required(VERSION 3.20)\nproject(major C)\nfind_package(Tevra 2.0 CONFIG REQUIRED)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/major -B ${WORK}/major/build -G Ninja
	-DCMAKE_PREFIX_PATH=${prefix} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT err MATCHES "version: ${VERSION}")
	message(SEND_ERROR "find_package(Tevra 2.0) took version ${VERSION}: exit ${result}\n${err}")
else()
	message(STATUS "ok: find_package(Tevra 2.0) refuses version ${VERSION}")
endif()

# The same example by pkg-config: its flags name only the installed tree.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config pkg-config --cflags --libs tevra)
string(STRIP "${RUN_OUT}" flags)
expect_match("pkg-config --cflags --libs tevra" "${flags}"
	"^-I${prefix}/include -L${prefix}/lib -lTevra_lib$")
run(pkg-config-version pkg-config --modversion tevra)
expect_match("pkg-config --modversion tevra" "${RUN_OUT}" "^${VERSION}$")
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
run(compile ${C_COMPILER} ${c_flags} -std=c99 -Wall -Wextra -Werror -pedantic ${consumer}/example.c
	${flags} -o ${WORK}/example-pc)
set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
run(example-pc ${WORK}/example-pc)
expect_equal("the example built by pkg-config" "${RUN_OUT}" "${README_EXAMPLE_OUTPUT}")
run(ldd ldd ${WORK}/example-pc)
expect_match("the example's library" "${RUN_OUT}" "libTevra_lib\\.so\\.${major} => ${prefix}/lib/")
