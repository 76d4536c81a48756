# The project version and git revision that `tevra --version` reports: the version and the build's
# name at configure time, the revision refreshed at every build (rewritten only when it changed).
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
	set(TEVRA_BUILD_NAME win64)
elseif(WIN32)
	set(TEVRA_BUILD_NAME win32)
else()
	set(TEVRA_BUILD_NAME native)
endif()
set(TEVRA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${TEVRA_GENERATED_DIR}/tevra_version.h @ONLY)
add_custom_target(tevra_revision
	COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
		-DOUTPUT=${TEVRA_GENERATED_DIR}/tevra_revision.h
		-P ${CMAKE_CURRENT_LIST_DIR}/revision.cmake
	BYPRODUCTS ${TEVRA_GENERATED_DIR}/tevra_revision.h
	COMMENT "Checking the git revision" VERBATIM)
