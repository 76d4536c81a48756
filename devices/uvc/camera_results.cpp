// DescribeCameraResult: the cause an HRESULT of a camera request keeps, in words.
#include "devices/uvc/camera_results.h"

#include <cstdio>
#include <cstring>

namespace tevra::uvc {

// Turns a request's HRESULT into a short phrase: known causes by name first, then a wrapped
// operating-system error through strerror, and last the bare number, so no value is left without
// text.
std::string DescribeCameraResult(HRESULT result)
{
	switch (result) {
	case S_OK:
		return "done";
	case CAMERA_E_REFUSED:
		return "refused by the camera";
	case CAMERA_E_TIMEOUT:
		return "no answer from the camera within the time-out";
	case CAMERA_E_GONE:
		return "the camera is gone";
	case CAMERA_E_LENGTH_NOT_ALLOWED:
		return "a length the transport does not carry on this selector";
	case CAMERA_E_NOT_OFFERED:
		return "a selector the transport does not offer";
	case CAMERA_E_ACCESS_DENIED:
		return "permission denied";
	case CAMERA_E_OUT_OF_MEMORY:
		return "out of memory";
	case CAMERA_E_BUSY:
		return "the device is busy with another program";
	case CAMERA_E_INTERRUPTED:
		return "interrupted";
	case HRESULT_ERROR_SET_NOT_FOUND:
		return "no such property set on that node";
	default:
		break;
	}
	// The upper half must equal that of CameraOsError(0), 0xA0EE0000; 0xA0EE0005 matches, and its
	// low 16 bits give error number 5.
	if ((uint32_t(result) & 0xFFFF0000u) == uint32_t(CameraOsError(0)))
		return std::strerror(int(uint32_t(result) & 0xFFFFu));
	char text[24];
	std::snprintf(text, sizeof(text), "error 0x%08X", unsigned(result));
	return text;
}

} // namespace tevra::uvc
