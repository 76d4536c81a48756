// The USB and USB Video Class 1.1 codes the simulated camera's USB face and the USB/IP server
// that serves it decode and answer with, as USB 2.0 chapter 9 and the UVC 1.1 class give them.
#pragma once

#include <cstdint>

namespace tevra::sim::uvc {

// Standard descriptor types and requests (USB 2.0 chapter 9).
constexpr uint8_t DescriptorDevice = 0x01;
constexpr uint8_t DescriptorConfiguration = 0x02;
constexpr uint8_t DescriptorString = 0x03;
constexpr uint8_t DescriptorInterface = 0x04;
constexpr uint8_t DescriptorEndpoint = 0x05;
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

// bmRequestType: direction, type and recipient fields.
constexpr uint8_t RequestTypeDirectionIn = 0x80;
constexpr uint8_t RequestTypeMask = 0x60;
constexpr uint8_t RequestTypeStandard = 0x00;
constexpr uint8_t RequestTypeClass = 0x20;
constexpr uint8_t RequestRecipientMask = 0x1F;
constexpr uint8_t RequestRecipientInterface = 0x01;

// A device whose functions are grouped by interface association descriptors.
constexpr uint16_t UsbVersion20 = 0x0200;
constexpr uint8_t ClassMiscellaneous = 0xEF;
constexpr uint8_t SubclassCommon = 0x02;
constexpr uint8_t ProtocolInterfaceAssociation = 0x01;
constexpr uint8_t ConfigurationBusPowered = 0x80;
constexpr uint8_t EndpointBulk = 0x02;
constexpr uint16_t LanguageEnglishUs = 0x0409;

// The video interface class and its subclasses.
constexpr uint16_t UvcVersion11 = 0x0110;
constexpr uint8_t ClassVideo = 0x0E;
constexpr uint8_t SubclassVideoControl = 0x01;
constexpr uint8_t SubclassVideoStreaming = 0x02;
constexpr uint8_t SubclassVideoInterfaceCollection = 0x03;
constexpr uint8_t DescriptorClassInterface = 0x24;

// VideoControl interface descriptor subtypes: the header, then one per terminal or unit.
constexpr uint8_t VcHeader = 0x01;
constexpr uint8_t VcInputTerminal = 0x02;
constexpr uint8_t VcOutputTerminal = 0x03;
constexpr uint8_t VcProcessingUnit = 0x05;
constexpr uint8_t VcExtensionUnit = 0x06;
constexpr uint16_t TerminalCamera = 0x0201;
constexpr uint16_t TerminalStreaming = 0x0101;

// VideoStreaming interface descriptor subtypes of one uncompressed format.
constexpr uint8_t VsInputHeader = 0x01;
constexpr uint8_t VsFormatUncompressed = 0x04;
constexpr uint8_t VsFrameUncompressed = 0x05;
constexpr uint8_t VsColorFormat = 0x0D;
// The uncompressed YUY2 format's GUID as its descriptor carries it.
constexpr uint8_t FormatYuy2Guid[16] = {'Y',  'U',  'Y',  '2',  0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Video class requests (bRequest), and the GET_INFO bits of a control.
constexpr uint8_t SetCur = 0x01;
constexpr uint8_t GetCur = 0x81;
constexpr uint8_t GetMin = 0x82;
constexpr uint8_t GetMax = 0x83;
constexpr uint8_t GetRes = 0x84;
constexpr uint8_t GetLen = 0x85;
constexpr uint8_t GetInfo = 0x86;
constexpr uint8_t GetDef = 0x87;
constexpr uint8_t InfoSupportsGet = 0x01;
constexpr uint8_t InfoSupportsSet = 0x02;

// The VideoControl interface's own control that names why the last request stalled, and its
// codes.
constexpr uint8_t VcRequestErrorCodeControl = 0x02;
constexpr uint8_t ErrorNone = 0x00;
constexpr uint8_t ErrorOutOfRange = 0x04;
constexpr uint8_t ErrorInvalidUnit = 0x05;
constexpr uint8_t ErrorInvalidControl = 0x06;
constexpr uint8_t ErrorInvalidRequest = 0x07;
constexpr uint8_t ErrorInvalidValue = 0x08;
constexpr uint8_t ErrorUnknown = 0xFF;

// VideoStreaming controls that a host negotiates before it streams, and their UVC 1.1 length.
constexpr uint8_t VsProbeControl = 0x01;
constexpr uint8_t VsCommitControl = 0x02;
constexpr uint16_t VsProbeCommitLength11 = 34;

} // namespace tevra::sim::uvc
