// What a USB device served over USB/IP answers: control transfers on its default endpoint.
#pragma once

#include <cstdint>
#include <span>

namespace tevra::usbip {

// The eight bytes of a control transfer's SETUP stage.
struct SetupPacket {
	uint8_t requestType = 0;
	uint8_t request = 0;
	uint16_t value = 0;
	uint16_t index = 0;
	uint16_t length = 0;
};

enum class ControlStatus {
	Done,     // the transfer completed
	Stall,    // the device stalled it
	NoAnswer, // the device never answers: the host times out and unlinks the transfer
	Gone,     // the device dropped off the bus
};

struct ControlAnswer {
	ControlStatus status = ControlStatus::Done;
	uint32_t length = 0; // bytes of the data stage that moved
};

// Link speeds as the kernel's enum usb_device_speed numbers them.
constexpr uint32_t SpeedFull = 2;
constexpr uint32_t SpeedHigh = 3;

class UsbDeviceModel
{
public:
	virtual ~UsbDeviceModel() = default;
	// One control transfer. For a device-to-host request `data` has room for setup.length
	// bytes and the answer says how many it filled; otherwise it holds what the host sent.
	virtual ControlAnswer control(const SetupPacket &setup, std::span<uint8_t> data) = 0;
	virtual uint32_t speed() const = 0;
};

} // namespace tevra::usbip
