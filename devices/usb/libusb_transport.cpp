// LibusbTransport: detach, claim, control transfers and the driver handed back on every path.
#include "devices/usb/libusb_transport.h"

#include <cerrno>
#include <cstdio>
#include <libusb.h>

#include "devices/usb/driver_return_guard.h"
#include "devices/uvc/camera_results.h"
#include "devices/uvc/uvc_constants.h"

namespace tevra::usbcam {

using namespace tevra::uvc;

namespace {

// Drives one USB device's control interface through libusb and returns it to its kernel driver
// afterwards. OpenUsbDevice() finds and opens the device and wraps context, handle and usbfs path
// in a LibusbCalls, which owns them. LibusbTransport then works through that object: claim() must
// succeed before request() is useful, and release() undoes just the steps that claim() completed.
// A successful detach also starts the guard process, which stays until the driver is attached
// again or the LibusbCalls object is destroyed.
class LibusbCalls : public UsbCalls
{
public:
	LibusbCalls(libusb_context *context, libusb_device_handle *handle, std::string node)
	    : context_(context), handle_(handle), node_(std::move(node))
	{
	}
	~LibusbCalls() override
	{
		// The handle must be closed before its context, and both before the guard is stopped,
		// because an open usbfs file keeps its claim on the interface. If the guard was already
		// stopped by an attach, the last call does nothing.
		libusb_close(handle_);
		libusb_exit(context_);
		guard_.stop(true); // the usbfs file is closed: a driver can bind now
	}
	int kernelDriverActive(int interface) override
	{
		return libusb_kernel_driver_active(handle_, interface);
	}
	int detachKernelDriver(int interface) override
	{
		const int status = libusb_detach_kernel_driver(handle_, interface);
		// The guard starts only after a successful detach; otherwise there is no driver to give
		// back.
		if (status == 0)
			guard_.start(node_, interface);
		return status;
	}
	int attachKernelDriver(int interface) override
	{
		const int status = libusb_attach_kernel_driver(handle_, interface);
		// A successful attach dismisses the watcher without action. A failed one passes the job to
		// it, and stop() then waits for its five attempts with 200 ms pauses, about one second.
		guard_.stop(status != 0);
		return status;
	}
	int claimInterface(int interface) override
	{
		return libusb_claim_interface(handle_, interface);
	}
	int releaseInterface(int interface) override
	{
		return libusb_release_interface(handle_, interface);
	}
	int controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
	                    uint8_t *data, uint16_t length, unsigned timeoutMs) override
	{
		return libusb_control_transfer(handle_, requestType, request, value, index, data,
		                               length, timeoutMs);
	}

private:
	libusb_context *context_;
	libusb_device_handle *handle_;
	std::string node_;
	DriverReturnGuard guard_;
};

std::string LibusbText(int error)
{
	return libusb_strerror(static_cast<libusb_error>(error));
}

} // namespace

// Codes without a case of their own, unknown ones included, become EIO.
HRESULT ResultFromLibusb(int error)
{
	switch (error) {
	// For a control transfer, libusb reports a stall, the device's way of rejecting a request, as
	// a pipe error.
	case LIBUSB_ERROR_PIPE:
		return CAMERA_E_REFUSED;
	case LIBUSB_ERROR_TIMEOUT:
		return CAMERA_E_TIMEOUT;
	case LIBUSB_ERROR_NO_DEVICE:
	case LIBUSB_ERROR_NOT_FOUND:
		return CAMERA_E_GONE;
	case LIBUSB_ERROR_ACCESS:
		return CAMERA_E_ACCESS_DENIED;
	case LIBUSB_ERROR_BUSY:
		return CAMERA_E_BUSY;
	case LIBUSB_ERROR_NO_MEM:
		return CAMERA_E_OUT_OF_MEMORY;
	case LIBUSB_ERROR_OVERFLOW:
		return CameraOsError(EOVERFLOW);
	case LIBUSB_ERROR_INTERRUPTED:
		return CameraOsError(EINTR);
	case LIBUSB_ERROR_NOT_SUPPORTED:
		return CAMERA_E_NOT_OFFERED;
	case LIBUSB_ERROR_INVALID_PARAM:
		return E_INVALIDARG;
	default:
		return CameraOsError(EIO);
	}
}

std::unique_ptr<UsbCalls> OpenUsbDevice(unsigned busNumber, unsigned deviceAddress, HRESULT &result,
                                        std::string &error)
{
	libusb_context *context = nullptr;
	int status = libusb_init(&context);
	if (status < 0) {
		result = ResultFromLibusb(status);
		error = "libusb: " + LibusbText(status);
		return nullptr;
	}
	libusb_device **list = nullptr;
	const ssize_t count = libusb_get_device_list(context, &list);
	libusb_device_handle *handle = nullptr;
	// This value stands when no device matches and also when the list could not be read, since a
	// negative count skips the loop.
	status = LIBUSB_ERROR_NO_DEVICE;
	for (ssize_t i = 0; i < count; ++i)
		if (libusb_get_bus_number(list[i]) == busNumber &&
		    libusb_get_device_address(list[i]) == deviceAddress) {
			status = libusb_open(list[i], &handle);
			break;
		}
	if (count >= 0)
		libusb_free_device_list(list, 1);
	// The list may be freed by now because an open handle keeps its own reference to the device.
	if (status < 0 || !handle) {
		result = ResultFromLibusb(status);
		error = "libusb: " + LibusbText(status);
		libusb_exit(context);
		return nullptr;
	}
	result = S_OK;
	char node[32];
	// Bus 3, address 7 gives /dev/bus/usb/003/007, the path the guard's watcher opens on its own.
	std::snprintf(node, sizeof(node), "/dev/bus/usb/%03u/%03u", busNumber, deviceAddress);
	return std::make_unique<LibusbCalls>(context, handle, node);
}

LibusbTransport::LibusbTransport(std::unique_ptr<UsbCalls> calls, uint8_t interfaceNumber)
    : calls_(std::move(calls)), interface_(interfaceNumber)
{
}

LibusbTransport::~LibusbTransport()
{
	release();
}

HRESULT LibusbTransport::claim(std::string &error)
{
	const int active = calls_->kernelDriverActive(interface_);
	// Zero and error codes both go straight on to the claim, which then reports any real obstacle.
	if (active == 1) {
		const int status = calls_->detachKernelDriver(interface_);
		if (status < 0) {
			error = "cannot take the camera from its driver: " + LibusbText(status);
			return ResultFromLibusb(status);
		}
		// Set before the claim is tried, so that the release() on a failed claim attaches the
		// driver again.
		detached_ = true;
	}
	const int status = calls_->claimInterface(interface_);
	if (status < 0) {
		error = "cannot claim the camera's control interface: " + LibusbText(status);
		release();
		return ResultFromLibusb(status);
	}
	claimed_ = true;
	return S_OK;
}

// The interface is released first, since a driver cannot bind while it is claimed. Clearing both
// flags makes a second call, such as the destructor's, harmless.
void LibusbTransport::release()
{
	if (claimed_)
		calls_->releaseInterface(interface_);
	claimed_ = false;
	// The capture node comes back with the driver; on an unplugged device this just fails.
	if (detached_)
		calls_->attachKernelDriver(interface_);
	detached_ = false;
}

UnitRequestResult LibusbTransport::request(uint8_t bRequest, uint8_t unitId, uint8_t selector,
                                           uint8_t *data, uint16_t length)
{
	// UVC request codes carry the direction in their top bit: GET_CUR is 0x81 and reads, SET_CUR
	// is 0x01 and writes.
	const bool in = bRequest & RequestTypeDirectionIn;
	// The selector goes in the high byte of wValue, so selector 2 is sent as 0x0200.
	const int status = calls_->controlTransfer(
	    in ? RequestTypeClassInterfaceIn : RequestTypeClassInterfaceOut, bRequest,
	    uint16_t(selector << 8), EntityIndex(unitId, interface_), data, length, TimeoutMs);
	UnitRequestResult outcome;
	if (status < 0) {
		outcome.result = ResultFromLibusb(status);
		return outcome;
	}
	// The cast loses nothing, as the count cannot exceed the 16-bit length. A short transfer is
	// not an error here; the caller sees it in this count.
	outcome.transferred = uint16_t(status);
	return outcome;
}

} // namespace tevra::usbcam
