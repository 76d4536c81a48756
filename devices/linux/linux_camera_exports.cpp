// TevraLinuxOpenCamera and TevraLinuxCloseCamera: the C entry points of the Linux cameras.
#include <exception>

#include "devices/linux/linux_camera.h"
#include "devices/uvc/camera_results.h"
#include "tevra/tevra_linux.h"

using namespace tevra;

extern "C" int32_t TevraLinuxOpenCamera(const char *captureNode, int32_t transport,
                                        void **deviceObject)
{
	if (!captureNode || !deviceObject ||
	    (transport != TEVRA_LINUX_TRANSPORT_UVCVIDEO && transport != TEVRA_LINUX_TRANSPORT_USB))
		return E_INVALIDARG;
	*deviceObject = nullptr;
	// Enumeration and opening allocate and walk the file system, and their exceptions must not
	// cross the C boundary, so they end as result codes.
	try {
		for (const linuxcam::SysfsCamera &camera : linuxcam::EnumerateCameras().cameras) {
			// The path must equal the enumerated capture node letter for letter; a camera's other
			// nodes end in CAMERA_E_GONE.
			if (camera.captureNode != captureNode)
				continue;
			const linuxcam::OpenedCamera opened =
			    linuxcam::OpenLinuxCamera(camera, transport == TEVRA_LINUX_TRANSPORT_USB
			                                          ? linuxcam::Transport::Usb
			                                          : linuxcam::Transport::Uvcvideo);
			if (!opened.camera)
				return opened.result;
			*deviceObject = opened.camera->deviceObject();
			// The one reference goes out with the pointer, and TevraLinuxCloseCamera gives it
			// back.
			return S_OK;
		}
		return uvc::CAMERA_E_GONE;
	} catch (const std::bad_alloc &) {
		return uvc::CAMERA_E_OUT_OF_MEMORY;
	} catch (const std::exception &) {
		return E_FAIL;
	}
}

extern "C" void TevraLinuxCloseCamera(void *deviceObject)
{
	// The cast from void adjusts nothing, so this must be the very pointer that
	// TevraLinuxOpenCamera stored.
	if (deviceObject)
		static_cast<IUnknown *>(deviceObject)->Release();
}
