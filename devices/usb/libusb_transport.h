// LibusbTransport: class requests of any length to the VideoControl interface over raw USB.
#pragma once

#include <memory>
#include <string>

#include "devices/uvc/unit_transport.h"

namespace tevra::usbcam {

// The libusb calls the transport makes, so that tests can stand in for a device.
struct UsbCalls {
	virtual ~UsbCalls() = default;
	// 1 when a kernel driver holds the interface, 0 when none, a libusb error otherwise.
	virtual int kernelDriverActive(int interface) = 0;
	virtual int detachKernelDriver(int interface) = 0;
	virtual int attachKernelDriver(int interface) = 0;
	virtual int claimInterface(int interface) = 0;
	virtual int releaseInterface(int interface) = 0;
	// libusb_control_transfer: bytes moved, or a libusb error.
	virtual int controlTransfer(uint8_t requestType, uint8_t request, uint16_t value,
	                            uint16_t index, uint8_t *data, uint16_t length,
	                            unsigned timeoutMs) = 0;
};

// Opens /dev/bus/usb through libusb for the device at bus `busNumber`, address
// `deviceAddress`. Null with `result` and `osError` set when it cannot be opened.
std::unique_ptr<UsbCalls> OpenUsbDevice(unsigned busNumber, unsigned deviceAddress, HRESULT &result,
                                        std::string &error);

// Takes the VideoControl interface from uvcvideo for the life of the transport and gives it
// back when the transport ends: after success, error, interrupt, or the device's unplugging.
class LibusbTransport : public uvc::UnitTransport
{
public:
	// The kernel's own time-out for a control request.
	static constexpr unsigned TimeoutMs = 5000;

	LibusbTransport(std::unique_ptr<UsbCalls> calls, uint8_t interfaceNumber);
	~LibusbTransport() override;
	LibusbTransport(const LibusbTransport &) = delete;
	LibusbTransport &operator=(const LibusbTransport &) = delete;

	// Detaches the kernel driver and claims the interface; the HRESULT of the first failure.
	HRESULT claim(std::string &error);
	// Releases the interface and gives the kernel driver back; also done by the destructor.
	void release() override;

	const char *name() const override { return "usb"; }
	uvc::UnitRequestResult request(uint8_t bRequest, uint8_t unitId, uint8_t selector,
	                               uint8_t *data, uint16_t length) override;

private:
	std::unique_ptr<UsbCalls> calls_;
	uint8_t interface_;
	bool claimed_ = false;
	bool detached_ = false;
};

// The HRESULT of a libusb error code.
HRESULT ResultFromLibusb(int error);

} // namespace tevra::usbcam
