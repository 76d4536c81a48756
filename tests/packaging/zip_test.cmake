# Packs the Windows build's zip, unpacks it and uses it as a Windows developer would: the import
# library for MSVC holds every export, and the README's C example built with mingw against the
# MinGW import library, against the MSVC one and by pkg-config runs under wine.
# BUILD_DIR is the build, SOURCE_DIR the sources, WORK the scratch directory, VERSION and BUILD
# (win32, win64) what the zip is, C_COMPILER, NM and OBJDUMP the mingw tools, EMULATOR what runs a program,
# EXTRA_FILES what else this build puts in it; CLANG, LLD_LINK and LLVM_DLLTOOL build a program
# as MSVC's compiler and linker do.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
include(${CMAKE_CURRENT_LIST_DIR}/readme_example.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

set(name Tevra_lib-${VERSION}-${BUILD})
run(cpack ${CMAKE_COMMAND} -E chdir ${WORK} cpack -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake
	-B ${WORK}/packages)
run(unzip ${CMAKE_COMMAND} -E chdir ${WORK}/unpacked ${CMAKE_COMMAND} -E tar xf
	${WORK}/packages/${name}.zip)
set(tree ${WORK}/unpacked/${name})
foreach(file README.txt copyright bin/Tevra_lib.dll bin/tevra.exe include/tevra/tevra.h lib/libTevra_lib.dll.a
		lib/Tevra_lib.lib lib/Tevra_lib.def lib/cmake/Tevra/TevraConfig.cmake
		lib/pkgconfig/tevra.pc ${EXTRA_FILES})
	if(NOT EXISTS ${tree}/${file})
		message(SEND_ERROR "the zip lacks ${file}")
	endif()
endforeach()
file(GLOB_RECURSE linux_only RELATIVE ${tree} ${tree}/*_linux.h ${tree}/*.so* ${tree}/share/*)
if(linux_only)
	message(SEND_ERROR "the zip holds what only Linux uses: ${linux_only}")
endif()

# The MSVC import library: every name of the module definition, as the linker looks it up
# (a leading underscore on 32-bit x86, for the C calling convention) and its import thunk.
file(STRINGS ${tree}/lib/Tevra_lib.def def_lines)
set(exports "")
foreach(line IN LISTS def_lines)
	string(STRIP "${line}" line)
	if(line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" AND NOT line STREQUAL "EXPORTS")
		list(APPEND exports ${line})
	endif()
endforeach()
list(LENGTH exports count)
if(count LESS 11)
	message(SEND_ERROR "Tevra_lib.def names ${count} exports: ${exports}")
endif()
run(nm ${NM} ${tree}/lib/Tevra_lib.lib)
set(symbols "\n${RUN_OUT}\n")
set(underscore "")
if(BUILD STREQUAL "win32")
	set(underscore "_")
endif()
set(missing "")
foreach(export IN LISTS exports)
	if(NOT symbols MATCHES "\n[0-9a-f]* *T ${underscore}${export}\n"
			OR NOT symbols MATCHES "\n[0-9a-f]* *I __imp_${underscore}${export}\n")
		list(APPEND missing ${export})
	endif()
endforeach()
if(missing)
	message(SEND_ERROR "Tevra_lib.lib lacks the symbols of: ${missing}\n${symbols}")
else()
	message(STATUS "ok: Tevra_lib.lib imports all ${count} exports from Tevra_lib.dll")
endif()
if(symbols MATCHES "_work_|_build_")
	message(SEND_ERROR "Tevra_lib.lib's symbols carry a build path")
endif()

# The README's example, three ways; each program runs beside the zip's DLL.
set(app ${WORK}/app)
file(MAKE_DIRECTORY ${app})
file(WRITE ${app}/example.c "${README_EXAMPLE_C}")
file(COPY ${tree}/bin/Tevra_lib.dll DESTINATION ${app})
set(ENV{PKG_CONFIG_LIBDIR} ${tree}/lib/pkgconfig)
run(pkg-config pkg-config --cflags --libs tevra)
separate_arguments(pc_flags UNIX_COMMAND "${RUN_OUT}")
set(warnings -std=c99 -Wall -Wextra -Werror -pedantic)
foreach(way "mingw:-I${tree}/include;-L${tree}/lib;-lTevra_lib"
		"msvc-lib:-I${tree}/include;${tree}/lib/Tevra_lib.lib" "pkg-config:${pc_flags}")
	string(REGEX MATCH "^[^:]+" label "${way}")
	string(REGEX REPLACE "^[^:]+:" "" flags "${way}")
	run(compile-${label} ${C_COMPILER} ${warnings} ${app}/example.c ${flags}
		-o ${app}/example-${label}.exe)
	run(example-${label} ${CMAKE_COMMAND} -E chdir ${app} ${EMULATOR} ${app}/example-${label}.exe)
	expect_equal("the example linked by ${label}" "${RUN_OUT}" "${README_EXAMPLE_OUTPUT}")
	# The program must import the library from Tevra_lib.dll.
	run(imports-${label} ${OBJDUMP} -p ${app}/example-${label}.exe)
	expect_match("example-${label}.exe imports Tevra_lib.dll" "${RUN_OUT}" "DLL Name: Tevra_lib\\.dll")
endforeach()

# The MSVC import library as MSVC's linker takes it: a program of the MSVC target with no C
# runtime (its own entry point, ExitProcess from a kernel32.lib of its own) links against it
# with lld-link's defaults, /SAFESEH on 32-bit x86 among them, and runs beside the DLL: it
# exits with the register value it wrote through the library and read back (0x5A).
set(msvc ${WORK}/msvc)
file(MAKE_DIRECTORY ${msvc})
file(COPY ${tree}/bin/Tevra_lib.dll DESTINATION ${msvc})
if(BUILD STREQUAL "win32")
	set(msvc_target i686-pc-windows-msvc)
	set(dlltool_machine i386)
	set(exit_process ExitProcess@4) # __stdcall, one argument
else()
	set(msvc_target x86_64-pc-windows-msvc)
	set(dlltool_machine i386:x86-64)
	set(exit_process ExitProcess)
endif()
file(WRITE ${msvc}/kernel32.def "LIBRARY kernel32.dll\nEXPORTS\n\t${exit_process}\n")
run(kernel32-lib ${LLVM_DLLTOOL} -m ${dlltool_machine} -k -d ${msvc}/kernel32.def
	-l ${msvc}/kernel32.lib)
run(compile-msvc ${CLANG} --target=${msvc_target} -ffreestanding -fno-builtin
	-fno-stack-protector -std=c99 -Wall -Wextra -Werror -pedantic -O1 -I${tree}/include
	-c ${CMAKE_CURRENT_LIST_DIR}/msvc_host.c -o ${msvc}/msvc_host.obj)
run(link-msvc ${LLD_LINK} /nologo /entry:start /subsystem:console /nodefaultlib
	/out:${msvc}/msvc_host.exe ${msvc}/msvc_host.obj ${tree}/lib/Tevra_lib.lib
	${msvc}/kernel32.lib)
run(imports-msvc ${OBJDUMP} -p ${msvc}/msvc_host.exe)
expect_match("msvc_host.exe imports the register calls from Tevra_lib.dll" "${RUN_OUT}"
	"DLL Name: Tevra_lib\\.dll[^D]*TevraBufferRead[^D]*TevraBufferWrite")
execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${msvc} ${EMULATOR} ${msvc}/msvc_host.exe
	RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_equal("msvc_host.exe's exit code, the register it read back" "${result}" "90")

# The same program built by CMake for the MSVC ABI: find_package(Tevra) hands it Tevra_lib.lib,
# never the MinGW import library.
set(consumer ${WORK}/msvc_consumer)
run(configure-msvc ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/msvc_consumer -B ${consumer}
	-DCMAKE_BUILD_TYPE=Release
	-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/msvc_consumer/msvc_toolchain.cmake
	-DCLANG=${CLANG} -DLLD_LINK=${LLD_LINK} -DMSVC_TARGET=${msvc_target}
	-DTevra_DIR=${tree}/lib/cmake/Tevra -DKERNEL32=${msvc}/kernel32.lib)
file(READ ${consumer}/import_library.txt handed)
expect_equal("the import library find_package(Tevra) hands an MSVC-ABI program" "${handed}"
	"${tree}/lib/Tevra_lib.lib")
run(build-msvc ${CMAKE_COMMAND} --build ${consumer})
file(COPY ${tree}/bin/Tevra_lib.dll DESTINATION ${consumer})
execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${consumer} ${EMULATOR} ${consumer}/msvc_host.exe
	RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_equal("the CMake-built msvc_host.exe's exit code" "${result}" "90")

# Every binary of the zip is stripped: no debug sections, no symbol table.
file(GLOB binaries ${tree}/bin/*.exe ${tree}/bin/*.dll)
foreach(binary IN LISTS binaries)
	run(sections ${OBJDUMP} -h ${binary})
	get_filename_component(name ${binary} NAME)
	if(RUN_OUT MATCHES "\\.debug_")
		message(SEND_ERROR "${name} in the zip carries debug sections")
	endif()
	run(symbols ${OBJDUMP} -t ${binary})
	if(RUN_OUT MATCHES "\\[ *[0-9]+\\]\\(sec")
		message(SEND_ERROR "${name} in the zip carries a symbol table")
	else()
		message(STATUS "ok: ${name} is stripped")
	endif()
endforeach()

# Its README names every file it holds (a folder for the CMake package) and says how to
# register the simulated camera.
file(READ ${tree}/README.txt readme)
file(GLOB_RECURSE held RELATIVE ${tree} ${tree}/*)
foreach(file IN LISTS held)
	string(REGEX REPLACE "^(lib/cmake/Tevra/).*" "\\1" named "${file}")
	string(FIND "${readme}" "${named}" at)
	if(at EQUAL -1)
		message(SEND_ERROR "README.txt does not say what ${file} is")
	endif()
endforeach()
expect_match("README.txt says how to register the simulated camera" "${readme}"
	"tevra sim register --name")

run(version ${CMAKE_COMMAND} -E chdir ${tree}/bin ${EMULATOR} ${tree}/bin/tevra.exe --version)
string(REPLACE "." "\\." version_pattern "${VERSION}")
expect_match("the zip's tevra.exe --version" "${RUN_OUT}"
	"^tevra ${version_pattern} \\(revision [0-9a-z-]+, ${BUILD} build\\)$")
