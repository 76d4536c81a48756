# clang for an *-windows-msvc target (MSVC_TARGET), linked by lld-link: the MSVC ABI without
# MSVC. No MSVC C runtime is at hand, so CMake's test program is not linked.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${CLANG})
set(CMAKE_C_COMPILER_TARGET ${MSVC_TARGET})
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_LINKER ${LLD_LINK})
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
