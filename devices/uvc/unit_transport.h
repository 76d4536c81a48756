// UnitTransport: the one operation a camera adapter needs, one class request to one unit.
#pragma once

#include <cstdint>

#include "platform/ks_types.h"

namespace tevra::uvc {

struct UnitRequestResult {
	HRESULT result = S_OK;    // negative: failed, with its cause (devices/uvc/camera_results.h)
	uint16_t transferred = 0; // bytes the camera answered, when the transport knows
	uint16_t allowedLength = 0; // on CAMERA_E_LENGTH_NOT_ALLOWED: the length that would pass
	int osError = 0;            // the operating system's error number behind a failure
};

class UnitTransport
{
public:
	virtual ~UnitTransport() = default;
	// "uvcvideo", "usb": for messages.
	virtual const char *name() const = 0;
	// One video-class request (GET_CUR, SET_CUR, GET_LEN, ...) with the selector in wValue's
	// high byte and wIndex = unitId << 8 | the VideoControl interface; `length` bytes of data
	// go out (SET) or come back (GET).
	virtual UnitRequestResult request(uint8_t bRequest, uint8_t unitId, uint8_t selector,
	                                  uint8_t *data, uint16_t length) = 0;
	// Lets go of the device at once (raw USB gives the interface back to its driver); any
	// later request fails.
	virtual void release() {}
};

} // namespace tevra::uvc
