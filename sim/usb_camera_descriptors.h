// The simulated camera's USB descriptors: a video-class function with the vendor extension unit.
//
// One configuration, an interface association over two interfaces:
//   0 VideoControl: header (UVC 1.1), camera input terminal 1 -> processing unit 2 ->
//     extension unit 3 (the library's GUID, selectors 1, 3 and 4) -> streaming output
//     terminal 4; no status interrupt endpoint
//   1 VideoStreaming: one bulk IN endpoint, one uncompressed YUY2 format of one small frame
// A host that numbers terminals and units in descriptor order finds the unit at node 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tevra::sim {

constexpr uint16_t UsbCameraVendorId = 0x1209;
constexpr uint16_t UsbCameraProductId = 0x0001;
constexpr uint16_t UsbCameraRelease = 0x0100;

constexpr uint8_t VideoControlInterface = 0;
constexpr uint8_t VideoStreamingInterface = 1;
constexpr uint8_t CameraTerminalId = 1;
constexpr uint8_t ProcessingUnitId = 2;
constexpr uint8_t ExtensionUnitId = 3;
constexpr uint8_t OutputTerminalId = 4;
// The unit's place among the VideoControl interface's terminals and units.
constexpr uint32_t ExtensionUnitNode = 2;
constexpr uint8_t StreamingEndpoint = 0x81;

constexpr uint16_t FrameWidth = 160;
constexpr uint16_t FrameHeight = 120;
constexpr uint32_t FrameBytes = uint32_t(FrameWidth) * FrameHeight * 2;
constexpr uint32_t FrameIntervalTicks = 333333; // 100 ns units: 30 frames a second
constexpr uint32_t DeviceClockHz = 48000000;

// A control of the unit: its selector and the one length the unit reports for it.
struct UnitControlInfo {
	uint8_t selector;
	uint16_t length;
};
// Register access (4), the firmware's flash transfer (11: its 12-byte memory form then does
// not fit a driver that holds a control to its reported length) and the ROM block (12).
const std::vector<UnitControlInfo> &UsbUnitControls();
const UnitControlInfo *FindUnitControl(uint8_t selector);

enum StringIndex : uint8_t {
	StringLanguages = 0,
	StringManufacturer = 1,
	StringProduct = 2,
	StringSerial = 3,
};

const std::vector<uint8_t> &UsbCameraDeviceDescriptor();
const std::vector<uint8_t> &UsbCameraConfigurationDescriptor();
// The serial number a camera gives unless it is told another, and the longest a string
// descriptor holds (its length byte counts two header bytes and two bytes a character).
constexpr const char *DefaultUsbSerial = "SIM0001";
constexpr size_t LongestUsbString = 126;

// A string descriptor (ASCII text); empty for an index the camera does not have.
std::vector<uint8_t> UsbCameraString(uint8_t index, const std::string &serial = DefaultUsbSerial);

// The probe and commit controls' value the camera starts with and proposes: its one format,
// frame and interval.
std::vector<uint8_t> DefaultStreamingParameters();

} // namespace tevra::sim
