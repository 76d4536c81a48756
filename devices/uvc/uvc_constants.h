// USB and USB Video Class 1.1 codes shared by the camera adapters and the emulated camera.
#pragma once

#include <cstdint>

namespace tevra::uvc {

// Standard descriptor types and requests (USB 2.0 chapter 9).
constexpr uint8_t DescriptorDevice = 0x01;
constexpr uint8_t DescriptorConfiguration = 0x02;
constexpr uint8_t DescriptorString = 0x03;
constexpr uint8_t DescriptorInterface = 0x04;
constexpr uint8_t DescriptorEndpoint = 0x05;
constexpr uint8_t DescriptorDeviceQualifier = 0x06;
constexpr uint8_t DescriptorInterfaceAssociation = 0x0B;

constexpr uint8_t RequestGetStatus = 0x00;
constexpr uint8_t RequestClearFeature = 0x01;
constexpr uint8_t RequestSetFeature = 0x03;
constexpr uint8_t RequestSetAddress = 0x05;
constexpr uint8_t RequestGetDescriptor = 0x06;
constexpr uint8_t RequestGetConfiguration = 0x08;
constexpr uint8_t RequestSetConfiguration = 0x09;
constexpr uint8_t RequestGetInterface = 0x0A;
constexpr uint8_t RequestSetInterface = 0x0B;

// bmRequestType of a class request to an interface (or to an entity on it).
constexpr uint8_t RequestTypeClassInterfaceOut = 0x21;
constexpr uint8_t RequestTypeClassInterfaceIn = 0xA1;
constexpr uint8_t RequestTypeDirectionIn = 0x80;

// The video interface class and its subclasses.
constexpr uint8_t ClassVideo = 0x0E;
constexpr uint8_t SubclassVideoControl = 0x01;
constexpr uint8_t SubclassVideoStreaming = 0x02;
constexpr uint8_t SubclassVideoInterfaceCollection = 0x03;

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
constexpr uint8_t VsColorFormat = 0x0D;

// Terminal types.
constexpr uint16_t TerminalCamera = 0x0201;
constexpr uint16_t TerminalStreaming = 0x0101;

// Video class requests (bRequest).
constexpr uint8_t SetCur = 0x01;
constexpr uint8_t GetCur = 0x81;
constexpr uint8_t GetMin = 0x82;
constexpr uint8_t GetMax = 0x83;
constexpr uint8_t GetRes = 0x84;
constexpr uint8_t GetLen = 0x85;
constexpr uint8_t GetInfo = 0x86;
constexpr uint8_t GetDef = 0x87;

// GET_INFO bits of a control.
constexpr uint8_t InfoSupportsGet = 0x01;
constexpr uint8_t InfoSupportsSet = 0x02;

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
// Length of the probe and commit controls of UVC 1.1.
constexpr uint16_t VsProbeCommitLength11 = 34;

// What the emulated camera's descriptors need besides the codes above.
constexpr uint16_t UsbVersion20 = 0x0200;
constexpr uint16_t UvcVersion11 = 0x0110;
// A device whose functions are grouped by interface association descriptors.
constexpr uint8_t ClassMiscellaneous = 0xEF;
constexpr uint8_t SubclassCommon = 0x02;
constexpr uint8_t ProtocolInterfaceAssociation = 0x01;
constexpr uint8_t ConfigurationBusPowered = 0x80;
constexpr uint8_t EndpointDirectionIn = 0x80;
constexpr uint8_t EndpointBulk = 0x02;
constexpr uint16_t LanguageEnglishUs = 0x0409;
// bmRequestType: its type and recipient fields.
constexpr uint8_t RequestTypeMask = 0x60;
constexpr uint8_t RequestTypeStandard = 0x00;
constexpr uint8_t RequestTypeClass = 0x20;
constexpr uint8_t RequestRecipientMask = 0x1F;
constexpr uint8_t RequestRecipientInterface = 0x01;
// The uncompressed YUY2 format's GUID as its descriptor carries it.
constexpr uint8_t FormatYuy2Guid[16] = {'Y',  'U',  'Y',  '2',  0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// wIndex of a request to an entity: the entity id above the interface number.
constexpr uint16_t EntityIndex(uint8_t entityId, uint8_t interfaceNumber)
{
	return uint16_t(entityId << 8 | interfaceNumber);
}

} // namespace tevra::uvc
