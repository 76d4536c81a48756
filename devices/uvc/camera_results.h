// The HRESULTs of a real camera's requests: each failure keeps its cause.
#pragma once

#include <string>

#include "platform/ks_types.h"

namespace tevra::uvc {

// The camera refused the request (a STALL), as the Windows driver reports it.
constexpr HRESULT CAMERA_E_REFUSED = HRESULT_ERROR_GEN_FAILURE;
// The camera did not answer within the time-out (HRESULT_FROM_WIN32(ERROR_SEM_TIMEOUT)).
constexpr HRESULT CAMERA_E_TIMEOUT = static_cast<HRESULT>(0x80070079);
// The camera is gone: unplugged, or its driver let go of it.
constexpr HRESULT CAMERA_E_GONE = HRESULT_ERROR_DEVICE_NOT_CONNECTED;
// The transport moves another length on this selector (HRESULT_FROM_WIN32(ERROR_BAD_LENGTH)).
constexpr HRESULT CAMERA_E_LENGTH_NOT_ALLOWED = static_cast<HRESULT>(0x80070018);
// The transport does not offer this selector at all (HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)).
constexpr HRESULT CAMERA_E_NOT_OFFERED = static_cast<HRESULT>(0x80070032);
// Not allowed to open the device (E_ACCESSDENIED).
constexpr HRESULT CAMERA_E_ACCESS_DENIED = static_cast<HRESULT>(0x80070005);
// Out of memory (E_OUTOFMEMORY).
constexpr HRESULT CAMERA_E_OUT_OF_MEMORY = static_cast<HRESULT>(0x8007000E);
// The device is busy with another program (HRESULT_FROM_WIN32(ERROR_BUSY)).
constexpr HRESULT CAMERA_E_BUSY = static_cast<HRESULT>(0x800700AA);

// The user interrupted the job (E_ABORT): the request was not sent.
constexpr HRESULT CAMERA_E_INTERRUPTED = static_cast<HRESULT>(0x80004004);

// Any other operating-system error keeps its number: a customer HRESULT of our own facility.
constexpr HRESULT CameraOsError(int osError)
{
	return static_cast<HRESULT>(0xA0000000u | 0x0EE0000u | (unsigned(osError) & 0xFFFFu));
}

// A few words for a message: "refused by the camera", "the camera is gone", ...
std::string DescribeCameraResult(HRESULT result);

} // namespace tevra::uvc
