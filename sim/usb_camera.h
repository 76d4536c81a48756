// The simulated camera as a USB device: standard requests, video-class requests, its unit.
//
// GET_CUR and SET_CUR of the extension unit go to the camera's unit as requests (traced,
// charged, checked for faults); GET_LEN and GET_INFO are answered from the descriptors'
// control table. The unit's refusals and faults become STALLs, and the VideoControl
// interface's error-code control then says why; an unplugged camera drops off the bus.
//
// Time: the host waits in real time between requests, so the camera's clock is brought up to
// the real time since the device was made before each unit request (it still charges each
// request's latency and may run ahead, never behind): a flash that is busy for 50 ms on the
// camera's clock stays busy for at least 50 ms of the host's.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sim/usb_camera_descriptors.h"
#include "sim/usb_device_model.h"

namespace tevra::sim {

class Camera;

class UsbCamera : public usbip::UsbDeviceModel
{
public:
	// Microseconds of a monotonic real-time clock.
	using RealClock = std::function<uint64_t()>;
	explicit UsbCamera(Camera &camera, RealClock realClock = {});

	usbip::ControlAnswer control(const usbip::SetupPacket &setup,
	                             std::span<uint8_t> data) override;
	uint32_t speed() const override { return usbip::SpeedHigh; }

	// The unit request with this index (as the camera counts requests) is carried out but
	// never answered, as a unit that hangs: the host times out and unlinks it.
	void leaveUnanswered(uint64_t requestIndex) { unanswered_.insert(requestIndex); }
	uint8_t configuration() const { return configuration_; }
	// The serial number its string descriptor gives, so that a tray of cameras can be told apart.
	void setSerial(std::string serial) { serial_ = std::move(serial); }
	// What the error-code control answers now.
	uint8_t errorCode() const { return errorCode_; }

private:
	usbip::ControlAnswer standardRequest(const usbip::SetupPacket &setup,
	                                     std::span<uint8_t> data);
	usbip::ControlAnswer classRequest(const usbip::SetupPacket &setup, std::span<uint8_t> data);
	usbip::ControlAnswer unitRequest(const usbip::SetupPacket &setup, std::span<uint8_t> data);
	usbip::ControlAnswer interfaceControl(const usbip::SetupPacket &setup,
	                                      std::span<uint8_t> data);
	usbip::ControlAnswer streamingRequest(const usbip::SetupPacket &setup,
	                                      std::span<uint8_t> data);
	usbip::ControlAnswer stall(uint8_t errorCode);
	usbip::ControlAnswer answer(std::span<uint8_t> data, const std::vector<uint8_t> &bytes);
	void followRealTime();

	Camera &camera_;
	RealClock realClock_;
	uint64_t realStartUs_ = 0;
	uint64_t cameraStartUs_ = 0;
	std::set<uint64_t> unanswered_;
	std::string serial_ = DefaultUsbSerial;
	uint8_t configuration_ = 0;
	uint8_t errorCode_ = 0;
	std::vector<uint8_t> probe_;
	std::vector<uint8_t> commit_;
};

} // namespace tevra::sim
