# Packs the native build's .deb files and checks them as Debian would: their names, contents and
# computed dependencies, what lintian says, and a scratch root they are unpacked into with
# dpkg -x, from which tevra --version runs and the README's example and a program of the Linux
# camera library build and run.
# BUILD_DIR is the build, SOURCE_DIR the sources, WORK the scratch directory, VERSION the
# project version, MULTIARCH the Debian multiarch name, C_COMPILER what builds the example.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/readme_example.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

run(cpack ${CMAKE_COMMAND} -E chdir ${WORK} cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
	-B ${WORK}/packages)
run(arch dpkg --print-architecture)
set(arch "${RUN_OUT}")
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(library libtevra-lib${major})

# Each package: its file, what it must hold, and what it must depend on.
set(library_files "./usr/lib/libTevra_lib.so.${VERSION}" "./usr/lib/libTevra_lib.so.${major} -> "
	"./usr/lib/libTevra_linux.so.${VERSION}" "./usr/lib/libTevra_linux.so.${major} -> "
	"./usr/share/doc/${library}/copyright")
set(tool_files "./usr/bin/tevra" "./usr/share/man/man1/tevra.1.gz"
	"./usr/share/bash-completion/completions/tevra" "./usr/share/doc/tevra/changelog.gz"
	"./usr/lib/udev/rules.d/70-tevra-camera.rules")
set(dev_files "./usr/include/tevra/tevra.h" "./usr/lib/libTevra_lib.so -> "
	"./usr/include/tevra/tevra_linux.h" "./usr/lib/libTevra_linux.so -> "
	"./usr/lib/cmake/Tevra/TevraConfig.cmake" "./usr/lib/${MULTIARCH}/pkgconfig/tevra.pc"
	"./usr/lib/${MULTIARCH}/pkgconfig/tevra-linux.pc")
# The Linux library reaches raw USB through libusb.
set(library_depends "libc6.*libusb-1\\.0-0")
set(tool_depends "libc6.*libstdc\\+\\+6")
set(dev_depends "${library} \\(= ${VERSION}\\)")
set(debs "")
foreach(entry "library:${library}" "tool:tevra" "dev:libtevra-lib-dev")
	string(REPLACE ":" ";" entry "${entry}")
	list(GET entry 0 kind)
	list(GET entry 1 package)
	set(deb ${WORK}/packages/${package}_${VERSION}_${arch}.deb)
	if(NOT EXISTS ${deb})
		file(GLOB made ${WORK}/packages/*.deb)
		message(FATAL_ERROR "no ${deb}; cpack made: ${made}")
	endif()
	list(APPEND debs ${deb})
	run(contents dpkg-deb -c ${deb})
	foreach(file IN LISTS ${kind}_files)
		string(FIND "${RUN_OUT}" " ${file}" at)
		if(at EQUAL -1)
			message(SEND_ERROR "${package} lacks ${file}:\n${RUN_OUT}")
		endif()
	endforeach()
	# Kept by the project's developers at a real address, not a placeholder one.
	run(maintainer dpkg-deb -f ${deb} Maintainer)
	if(NOT RUN_OUT MATCHES "^The Tevra_lib developers <[^ @>]+@[^ @>]+>$"
			OR RUN_OUT MATCHES "\\.invalid>$")
		message(SEND_ERROR "${package}'s maintainer: '${RUN_OUT}'")
	endif()
	run(depends dpkg-deb -f ${deb} Depends)
	expect_match("${package} depends on what it links" "${RUN_OUT}" "${${kind}_depends}")
	run(unpack dpkg -x ${deb} ${WORK}/root)
endforeach()
run(shlibs dpkg-deb -I ${WORK}/packages/${library}_${VERSION}_${arch}.deb shlibs)
expect_match("${library} declares its sonames" "${RUN_OUT}"
	"^libTevra_lib ${major} ${library}.*\nlibTevra_linux ${major} ${library}")

# Lintian finds nothing to warn about, or worse.
find_program(LINTIAN lintian)
if(LINTIAN)
	execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${debs}
		RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
	if(NOT result EQUAL 0)
		message(SEND_ERROR "lintian: exit ${result}\n${out}${err}")
	else()
		message(STATUS "ok: lintian: no error or warning\n${out}")
	endif()
else()
	message(SEND_ERROR "lintian is not installed (scripts/setup.sh installs it)")
endif()

# The scratch root: the tool runs, and the example builds against the headers and library there.
set(root ${WORK}/root)
run(version ${root}/usr/bin/tevra --version)
string(REPLACE "." "\\." version_pattern "${VERSION}")
expect_match("tevra --version from the scratch root" "${RUN_OUT}"
	"^tevra ${version_pattern} \\(revision [0-9a-z-]+, native build\\)$")
file(WRITE ${WORK}/example.c "${README_EXAMPLE_C}")
set(ENV{PKG_CONFIG_LIBDIR} ${root}/usr/lib/${MULTIARCH}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
run(pkg-config pkg-config --cflags --libs tevra)
expect_match("pkg-config in the scratch root" "${RUN_OUT}" "^-I${root}/usr/include -L${root}/usr/lib -lTevra_lib$")
separate_arguments(flags UNIX_COMMAND "${RUN_OUT}")
run(compile ${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${WORK}/example.c ${flags}
	-o ${WORK}/example)
set(ENV{LD_LIBRARY_PATH} ${root}/usr/lib)
run(example ${WORK}/example)
expect_equal("the example against the unpacked packages" "${RUN_OUT}" "${README_EXAMPLE_OUTPUT}")

# A program of the Linux camera library, by tevra-linux.pc of the scratch root, opens the
# camera that fake_camera.sh makes up.
run(pkg-config-linux pkg-config --cflags --libs tevra-linux)
expect_match("pkg-config tevra-linux in the scratch root" "${RUN_OUT}"
	"^-I${root}/usr/include -L${root}/usr/lib -lTevra_linux -lTevra_lib$")
separate_arguments(flags UNIX_COMMAND "${RUN_OUT}")
run(compile-linux ${C_COMPILER} -std=c99 -Wall -Wextra -Werror
	${CMAKE_CURRENT_LIST_DIR}/linux_host.c ${flags} -o ${WORK}/linux_host)
run(linux_host bash ${CMAKE_CURRENT_LIST_DIR}/fake_camera.sh ${WORK}/fake ${WORK}/linux_host
	/dev/video0)
expect_equal("linux_host against the unpacked packages" "${RUN_OUT}"
	"transport 7: 0x80070057\nopen /dev/video0: 0x00000000\nregister read: failed")
