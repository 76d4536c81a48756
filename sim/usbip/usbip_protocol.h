// The USB/IP wire protocol of the Linux kernel's drivers/usb/usbip: codes and message layouts.
//
// Every field is big-endian. After an import (or a direct attach through vhci-hcd's sysfs
// file) the connection carries 48-byte headers: the command, sequence number, device id,
// direction and endpoint, then 28 bytes that depend on the command, then any data.
// Before an import, the network mode's operations start with an 8-byte header: version,
// operation code, status.
#pragma once

#include <cstdint>

namespace tevra::usbip {

// URB traffic.
constexpr uint32_t CmdSubmit = 0x00000001;
constexpr uint32_t CmdUnlink = 0x00000002;
constexpr uint32_t RetSubmit = 0x00000003;
constexpr uint32_t RetUnlink = 0x00000004;
constexpr uint32_t DirectionOut = 0;
constexpr uint32_t DirectionIn = 1;
constexpr size_t UrbHeaderLength = 48;
constexpr size_t SetupOffset = 40; // CMD_SUBMIT's SETUP bytes
constexpr size_t SetupLength = 8;
constexpr size_t IsoPacketDescriptorLength = 16;
// The number_of_packets of a transfer that is not isochronous.
constexpr uint32_t NotIsochronous = 0xFFFFFFFF;
// Byte offsets of the fields after the basic header.
constexpr size_t SubmitBufferLengthOffset = 24;
constexpr size_t SubmitPacketCountOffset = 32;
constexpr size_t ReturnStatusOffset = 20;
constexpr size_t ReturnActualLengthOffset = 24;
constexpr size_t ReturnPacketCountOffset = 32;
constexpr size_t UnlinkSequenceOffset = 20;

// URB status codes, negative errnos of Linux.
constexpr int32_t StatusOk = 0;
constexpr int32_t StatusStall = -32;     // -EPIPE
constexpr int32_t StatusUnlinked = -104; // -ECONNRESET
constexpr int32_t StatusOverflow = -75;  // -EOVERFLOW
constexpr int32_t StatusNoEntry = -2;    // -ENOENT: an unlink of a transfer never submitted
constexpr int32_t StatusNoMemory = -12;  // -ENOMEM: no room to queue one more transfer

// Network-mode operations, before an import.
constexpr uint16_t ProtocolVersion = 0x0111;
constexpr uint16_t OpRequestDeviceList = 0x8005;
constexpr uint16_t OpReplyDeviceList = 0x0005;
constexpr uint16_t OpRequestImport = 0x8003;
constexpr uint16_t OpReplyImport = 0x0003;
constexpr size_t OpHeaderLength = 8;
constexpr size_t BusIdLength = 32;
constexpr size_t DevicePathLength = 256;
// The exported device's record: path, bus id, bus and device numbers, speed, ids, classes.
constexpr size_t DeviceRecordLength = 312;
constexpr size_t InterfaceRecordLength = 4;
// Operation status.
constexpr uint32_t OpStatusOk = 0;
constexpr uint32_t OpStatusDeviceBusy = 2;
constexpr uint32_t OpStatusNoDevice = 4;
constexpr uint32_t OpStatusError = 5;

// The most a control transfer can carry (wLength is 16 bits), and the most this server takes
// in one data stage of any endpoint.
constexpr uint32_t MaxTransferLength = 0x10000;

} // namespace tevra::usbip
