// Binary layouts of the Windows COM and Kernel Streaming records the library sends.
#pragma once

#include <cstdint>
#include <cstring>

namespace tevra {

using HRESULT = int32_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using WCHAR = char16_t; // UTF-16 code unit, the width of a Windows WCHAR

struct GUID {
	uint32_t Data1;
	uint16_t Data2;
	uint16_t Data3;
	uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

inline bool operator==(const GUID &a, const GUID &b)
{
	return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
// HRESULT_FROM_WIN32 of the Win32 errors a Kernel Streaming driver reports.
constexpr HRESULT HRESULT_ERROR_NOT_FOUND = static_cast<HRESULT>(0x80070490);
constexpr HRESULT HRESULT_ERROR_SET_NOT_FOUND = static_cast<HRESULT>(0x80070492);
constexpr HRESULT HRESULT_ERROR_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007A);
constexpr HRESULT HRESULT_ERROR_DEVICE_NOT_CONNECTED = static_cast<HRESULT>(0x8007048F);
constexpr HRESULT HRESULT_ERROR_GEN_FAILURE = static_cast<HRESULT>(0x8007001F);

// KSPROPERTY request kinds (the Flags field).
constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
constexpr ULONG KSPROPERTY_TYPE_SETSUPPORT = 0x00000100;
constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

struct KSPROPERTY {
	GUID Set;
	ULONG Id;
	ULONG Flags;
};
static_assert(sizeof(KSPROPERTY) == 24);

struct KSP_NODE {
	KSPROPERTY Property;
	ULONG NodeId;
	ULONG Reserved;
};
static_assert(sizeof(KSP_NODE) == 32);

using KSMETHOD = KSPROPERTY;
using KSEVENT = KSPROPERTY;

} // namespace tevra
