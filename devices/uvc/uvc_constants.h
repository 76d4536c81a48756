// USB and USB Video Class 1.1 codes the camera adapters read descriptors and send requests by.
#pragma once

#include <cstdint>

namespace tevra::uvc {

// Standard descriptor types and requests (USB 2.0 chapter 9).
constexpr uint8_t DescriptorDevice = 0x01;
constexpr uint8_t DescriptorConfiguration = 0x02;
constexpr uint8_t DescriptorString = 0x03;
constexpr uint8_t DescriptorInterface = 0x04;
constexpr uint8_t DescriptorDeviceQualifier = 0x06;

constexpr uint8_t RequestGetDescriptor = 0x06;
constexpr uint8_t RequestSetConfiguration = 0x09;
constexpr uint8_t RequestSetInterface = 0x0B;

// bmRequestType of a class request to an interface (or to an entity on it).
constexpr uint8_t RequestTypeClassInterfaceOut = 0x21;
constexpr uint8_t RequestTypeClassInterfaceIn = 0xA1;
constexpr uint8_t RequestTypeDirectionIn = 0x80;

// The video interface class and its subclasses.
constexpr uint8_t ClassVideo = 0x0E;
constexpr uint8_t SubclassVideoControl = 0x01;
constexpr uint8_t SubclassVideoStreaming = 0x02;

// Class-specific descriptor types.
constexpr uint8_t DescriptorClassInterface = 0x24;
constexpr uint8_t DescriptorClassEndpoint = 0x25;

// VideoControl interface descriptor subtypes: the header, then one per terminal or unit.
constexpr uint8_t VcHeader = 0x01;
constexpr uint8_t VcInputTerminal = 0x02;
constexpr uint8_t VcOutputTerminal = 0x03;
constexpr uint8_t VcSelectorUnit = 0x04;
constexpr uint8_t VcProcessingUnit = 0x05;
constexpr uint8_t VcExtensionUnit = 0x06;
constexpr uint8_t VcEncodingUnit = 0x07;

// Extension unit descriptor: bUnitID at byte 3, guidExtensionCode at bytes 4-19.
constexpr unsigned ExtensionUnitIdOffset = 3;
constexpr unsigned ExtensionUnitGuidOffset = 4;
constexpr unsigned ExtensionUnitMinimumLength = 24;

// VideoStreaming interface descriptor subtypes used by one uncompressed format.
constexpr uint8_t VsInputHeader = 0x01;
constexpr uint8_t VsFormatUncompressed = 0x04;
constexpr uint8_t VsFrameUncompressed = 0x05;

// Terminal types.
constexpr uint16_t TerminalCamera = 0x0201;

// Video class requests (bRequest).
constexpr uint8_t SetCur = 0x01;
constexpr uint8_t GetCur = 0x81;
constexpr uint8_t GetMax = 0x83;
constexpr uint8_t GetLen = 0x85;
constexpr uint8_t GetInfo = 0x86;
constexpr uint8_t GetDef = 0x87;

// The VideoControl interface's own control that names why the last request stalled.
constexpr uint8_t VcRequestErrorCodeControl = 0x02;
// Its codes.
constexpr uint8_t ErrorNone = 0x00;
constexpr uint8_t ErrorNotReady = 0x01;
constexpr uint8_t ErrorWrongState = 0x02;
constexpr uint8_t ErrorPower = 0x03;
constexpr uint8_t ErrorOutOfRange = 0x04;
constexpr uint8_t ErrorInvalidUnit = 0x05;
constexpr uint8_t ErrorInvalidControl = 0x06;
constexpr uint8_t ErrorInvalidRequest = 0x07;
constexpr uint8_t ErrorInvalidValue = 0x08;
constexpr uint8_t ErrorUnknown = 0xFF;

// VideoStreaming controls that a host negotiates before it streams.
constexpr uint8_t VsProbeControl = 0x01;
constexpr uint8_t VsCommitControl = 0x02;

// bcdUVC of the class version the adapters speak.
constexpr uint16_t UvcVersion11 = 0x0110;

// wIndex of a request to an entity: the entity id above the interface number.
constexpr uint16_t EntityIndex(uint8_t entityId, uint8_t interfaceNumber)
{
	return uint16_t(entityId << 8 | interfaceNumber);
}

} // namespace tevra::uvc
