# The CPack packages: a zip per Windows architecture; on Linux three .deb files, the shared
# library (libtevra-lib1), the tool with its manual page (tevra) and what a program that links
# the library needs to build (libtevra-lib-dev).
set(CPACK_PACKAGE_NAME Tevra_lib)
# Who makes and keeps the packages: the project's developers, at the project's address.
set(TEVRA_MAINTAINER "The Tevra_lib developers <developers@tevra-lib.example.org>")
set(CPACK_PACKAGE_VENDOR "The Tevra_lib developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TEVRA_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
	set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
		"Registers, image-sensor I2C and SPI flash of cameras built on our camera controllers")
	set(CPACK_GENERATOR ZIP)
	set(CPACK_PACKAGE_FILE_NAME Tevra_lib-${PROJECT_VERSION}-${TEVRA_BUILD_NAME})
	include(CPack)
	return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Debian names a library's package after its soname: libTevra_lib.so.1 -> libtevra-lib1.
set(deb_library libtevra-lib${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${deb_library})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tevra)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtevra-lib-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${deb_library} (= ${PROJECT_VERSION})")
set(about "It reaches the controller through Kernel Streaming property requests on the\n"
	"camera's COM object, which the host program passes to every call.")
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
	"camera controller access library\n"
	"Reads and writes the registers of a USB video-class camera's controller, the\n"
	"image sensor behind its I2C master and the SPI flash that holds its firmware.\n" ${about})
string(CONCAT CPACK_COMPONENT_TOOL_DESCRIPTION
	"bring up, debug and re-flash cameras on our controllers\n"
	"The tevra command reads and writes a camera controller's registers, its image\n"
	"sensor and its firmware flash, on a simulated camera or on a real one.")
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
	"camera controller access library - development files\n"
	"The C header, the CMake package (find_package(Tevra)) and the pkg-config file\n"
	"of the camera controller access library.")
# A Debian package carries its copyright and changelog in /usr/share/doc/PACKAGE, and a .pc file
# in the multiarch directory, where pkg-config for a cross build looks; each package's tree is
# given them just before it is packed, so that other installs go without.
set(TEVRA_DEB_DOC_DIR ${CMAKE_CURRENT_SOURCE_DIR}/debian)
set(TEVRA_DEB_PACKAGES "runtime=${deb_library};tool=tevra;development=libtevra-lib-dev")
configure_file(debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(TEVRA_DEB_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/debian/add_doc_files.cmake)
# CPack runs ldconfig from maintainer scripts; Debian now has the library package activate
# dpkg's ldconfig trigger instead.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/debian/ldconfig_trigger.cmake)
set(CPACK_TEVRA_DEB_LIBRARY ${deb_library})
set(CPACK_TEVRA_DEB_PACKAGES "${TEVRA_DEB_PACKAGES}")
set(CPACK_TEVRA_DEB_COPYRIGHT ${TEVRA_DEB_DOC_DIR}/copyright)
set(CPACK_TEVRA_DEB_CHANGELOG ${TEVRA_DEB_CHANGELOG})
set(CPACK_TEVRA_DEB_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")
include(CPack)
cpack_add_component(runtime DISPLAY_NAME "library")
cpack_add_component(tool DISPLAY_NAME "tool")
cpack_add_component(development DISPLAY_NAME "development files" DEPENDS runtime)
