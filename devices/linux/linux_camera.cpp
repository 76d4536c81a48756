// OpenLinuxCamera: the node model from the descriptors, the transport beneath it.
#include "devices/linux/linux_camera.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "devices/linux/errno_results.h"
#include "devices/linux/uvcvideo_transport.h"
#include "devices/usb/libusb_transport.h"

namespace tevra::linuxcam {

namespace {

// Leaves camera null, which is the sign of failure that callers test; node stays empty unless a
// device node itself could not be opened.
OpenedCamera Failed(HRESULT result, const std::string &error, const std::string &node = "")
{
	OpenedCamera opened;
	opened.result = result;
	opened.error = error;
	opened.failedNode = node;
	return opened;
}

OpenedCamera OpenThroughUvcvideo(const SysfsCamera &camera)
{
	const int fd = open(camera.captureNode.c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		// Saved at once, because building the message can change errno before both uses are done.
		const int error = errno;
		return Failed(ResultFromOpenErrno(error),
		              "cannot open " + camera.captureNode + ": " + std::strerror(error),
		              camera.captureNode);
	}
	OpenedCamera opened;
	opened.camera = new uvc::CameraObject(
	    uvc::MakeNodes(camera.control), std::make_unique<UvcvideoTransport>(fd, XuQueryOn(fd)));
	return opened;
}

OpenedCamera OpenThroughUsb(const SysfsCamera &camera)
{
	HRESULT result = S_OK;
	std::string error;
	auto calls = usbcam::OpenUsbDevice(camera.busNumber, camera.deviceAddress, result, error);
	// A refused open names its node, so the caller can tell it from the failed claim below, where
	// the node did open.
	if (!calls)
		return Failed(result, "cannot open " + UsbNode(camera) + ": " + error,
		              UsbNode(camera));
	auto transport = std::make_unique<usbcam::LibusbTransport>(std::move(calls),
	                                                           camera.control.interfaceNumber);
	// The claim comes before the CameraObject exists; when it fails, leaving the function destroys
	// the transport and the opened calls with it.
	result = transport->claim(error);
	if (result < 0)
		return Failed(result, UsbNode(camera) + ": " + error);
	OpenedCamera opened;
	opened.camera = new uvc::CameraObject(uvc::MakeNodes(camera.control), std::move(transport));
	return opened;
}

} // namespace

std::string UsbNode(const SysfsCamera &camera)
{
	char node[32];
	// Both numbers are padded to three digits, as the usbfs folders are: bus 1, device 12 gives
	// /dev/bus/usb/001/012.
	std::snprintf(node, sizeof(node), "/dev/bus/usb/%03u/%03u", camera.busNumber,
	              camera.deviceAddress);
	return node;
}

OpenedCamera OpenLinuxCamera(const SysfsCamera &camera, Transport transport)
{
	return transport == Transport::Usb ? OpenThroughUsb(camera) : OpenThroughUvcvideo(camera);
}

} // namespace tevra::linuxcam
