// ResultFromQueryErrno and ResultFromOpenErrno: errno to the camera's HRESULTs.
#include "devices/linux/errno_results.h"

#include <cerrno>

#include "devices/uvc/camera_results.h"

namespace tevra::linuxcam {

using namespace tevra::uvc;

HRESULT ResultFromQueryErrno(int error)
{
	switch (error) {
	// What uvcvideo makes of the request error codes after a STALL.
	case EPIPE:
	case EBUSY:
	case EILSEQ:
	case EACCES:
	case EREMOTE:
	case ERANGE:
	case EIO:
	case EINVAL:
		return CAMERA_E_REFUSED;
	case ETIMEDOUT:
		return CAMERA_E_TIMEOUT;
	case ENODEV:
	case ENOENT:
	case ESHUTDOWN:
		return CAMERA_E_GONE;
	// The driver moves only the length the unit reports for the selector.
	case ENOBUFS:
		return CAMERA_E_LENGTH_NOT_ALLOWED;
	// The unit's GET_INFO does not allow this request on the selector.
	case EBADRQC:
		return CAMERA_E_NOT_OFFERED;
	case ENOMEM:
		return CAMERA_E_OUT_OF_MEMORY;
	default:
		return CameraOsError(error);
	}
}

HRESULT ResultFromOpenErrno(int error)
{
	switch (error) {
	case EACCES:
	case EPERM:
		return CAMERA_E_ACCESS_DENIED;
	case ENODEV:
	case ENOENT:
	case ENXIO:
		return CAMERA_E_GONE;
	case EBUSY:
		return CAMERA_E_BUSY;
	case ENOMEM:
		return CAMERA_E_OUT_OF_MEMORY;
	default:
		return CameraOsError(error);
	}
}

} // namespace tevra::linuxcam
