// EnumerateCameras: the video-class cameras that sysfs shows, with their descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/uvc/vc_descriptors.h"

namespace tevra::linuxcam {

struct SysfsCamera {
	std::string name; // product, else manufacturer and product ids
	std::string manufacturer;
	std::string product;
	std::string serial;
	uint16_t vendorId = 0;
	uint16_t productId = 0;
	std::string busPath;    // the USB device's port path, e.g. 1-2.3
	unsigned busNumber = 0; // with deviceAddress: /dev/bus/usb/BBB/DDD
	unsigned deviceAddress = 0;
	std::string captureNode;             // /dev/videoN that captures video
	std::vector<std::string> otherNodes; // the interface's other nodes (metadata)
	uvc::VideoControl control;           // the VideoControl interface the nodes belong to
};

// What a node answers to VIDIOC_QUERYCAP: its device caps, or -errno when it cannot be asked.
using CapsProbe = std::function<int64_t(const std::string &node)>;
// Opens the node read-only and asks; this is what EnumerateCameras uses outside tests.
int64_t QueryDeviceCaps(const std::string &node);

struct Enumeration {
	std::vector<SysfsCamera> cameras;
	// Video-class interfaces left out, each with the reason (no extension unit, bad
	// descriptors).
	std::vector<std::string> skipped;
};

// Walks SYSROOT/class/video4linux/video*: each node's `device` is a USB interface, its parent
// the USB device with idVendor, idProduct, serial, product, manufacturer, busnum, devnum and
// `descriptors`. A camera counts when its VideoControl interface has an extension unit. The
// capture node is the interface's node whose device caps hold V4L2_CAP_VIDEO_CAPTURE; when no
// node can be asked (no permission), the one whose sysfs `index` is 0.
Enumeration EnumerateCameras(const std::string &sysRoot = "/sys",
                             const std::string &devRoot = "/dev",
                             const CapsProbe &probe = QueryDeviceCaps);

} // namespace tevra::linuxcam
