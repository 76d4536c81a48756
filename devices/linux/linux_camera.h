// OpenLinuxCamera: a camera found in sysfs, opened through uvcvideo or raw USB.
#pragma once

#include <string>

#include "devices/linux/sysfs_cameras.h"
#include "devices/uvc/camera_object.h"

namespace tevra::linuxcam {

enum class Transport { Uvcvideo, Usb };

struct OpenedCamera {
	uvc::CameraObject *camera = nullptr; // one reference, the caller's
	HRESULT result = S_OK;
	std::string error;      // what failed, when camera is null
	std::string failedNode; // the device node that open() refused, when it was one
};

OpenedCamera OpenLinuxCamera(const SysfsCamera &camera, Transport transport);

// /dev/bus/usb/BBB/DDD of a camera, the node that raw USB opens.
std::string UsbNode(const SysfsCamera &camera);

} // namespace tevra::linuxcam
