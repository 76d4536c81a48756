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
		share/man/man1/tevra.1.gz share/bash-completion/completions/tevra
		include/tevra/tevra_linux.h lib/libTevra_linux.so.${VERSION}
		lib/libTevra_linux.so.${major} lib/libTevra_linux.so lib/pkgconfig/tevra-linux.pc
		lib/udev/rules.d/70-tevra-camera.rules)
	if(NOT EXISTS ${prefix}/${file})
		message(SEND_ERROR "not installed: ${file}")
	endif()
endforeach()
foreach(library Tevra_lib Tevra_linux)
	run(soname readelf -d ${prefix}/lib/lib${library}.so.${VERSION})
	expect_match("lib${library}'s soname" "${RUN_OUT}"
		"\\(SONAME\\) +Library soname: \\[lib${library}\\.so\\.${major}\\]")
endforeach()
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

# A program that opens a camera with the installed Linux library and hands it to the exports,
# built by find_package(Tevra COMPONENTS Linux) and by pkg-config tevra-linux. It runs where
# /sys/class and /dev are made up (fake_camera.sh): the made-up camera opens, its FIFO answers
# no register request; a node that is no camera is refused as gone.
set(linux_expected_camera "transport 7: 0x80070057\nopen /dev/video0: 0x00000000\nregister read: failed")
set(linux_expected_none "transport 7: 0x80070057\nopen /dev/video9: 0x8007048F\ncamera null")
function(run_linux_host what program)
	run(${what} bash ${CMAKE_CURRENT_LIST_DIR}/fake_camera.sh ${WORK}/fake ${program} /dev/video0)
	expect_equal("${what}: the made-up camera" "${RUN_OUT}" "${linux_expected_camera}")
	run(${what} bash ${CMAKE_CURRENT_LIST_DIR}/fake_camera.sh ${WORK}/fake ${program} /dev/video9)
	expect_equal("${what}: no such camera" "${RUN_OUT}" "${linux_expected_none}")
endfunction()

set(linux_consumer ${WORK}/linux_consumer)
file(COPY ${CMAKE_CURRENT_LIST_DIR}/linux_host.c DESTINATION ${linux_consumer})
file(WRITE ${linux_consumer}/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(linux_host C)
find_package(Tevra 1.0 CONFIG REQUIRED COMPONENTS Linux)
add_executable(linux_host linux_host.c)
target_compile_options(linux_host PRIVATE -std=c99 -Wall -Wextra -Werror -pedantic)
target_link_libraries(linux_host PRIVATE Tevra::Linux)
")
unset(ENV{LD_LIBRARY_PATH})
run(configure-linux ${CMAKE_COMMAND} -S ${linux_consumer} -B ${linux_consumer}/build -G Ninja
	-DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix})
run(build-linux ${CMAKE_COMMAND} --build ${linux_consumer}/build)
run_linux_host("linux_host by find_package" ${linux_consumer}/build/linux_host)

run(pkg-config-linux pkg-config --cflags --libs tevra-linux)
string(STRIP "${RUN_OUT}" flags)
expect_match("pkg-config --cflags --libs tevra-linux" "${flags}"
	"^-I${prefix}/include -L${prefix}/lib -lTevra_linux -lTevra_lib$")
separate_arguments(flags UNIX_COMMAND "${flags}")
run(compile-linux ${C_COMPILER} ${c_flags} -std=c99 -Wall -Wextra -Werror -pedantic
	${linux_consumer}/linux_host.c ${flags} -o ${WORK}/linux_host-pc)
set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
run_linux_host("linux_host by pkg-config" ${WORK}/linux_host-pc)
run(ldd-linux ldd ${WORK}/linux_host-pc)
expect_match("linux_host's libraries" "${RUN_OUT}"
	"libTevra_linux\\.so\\.${major} => ${prefix}/lib/.*libTevra_lib\\.so\\.${major} => ${prefix}/lib/|libTevra_lib\\.so\\.${major} => ${prefix}/lib/.*libTevra_linux\\.so\\.${major} => ${prefix}/lib/")
