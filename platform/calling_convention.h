// Calling-convention macros shared by the COM layer and the exports.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define TEVRA_STDCALL __stdcall
#else
#define TEVRA_STDCALL
#endif
