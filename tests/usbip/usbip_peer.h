// A USB/IP peer for the tests: builds commands and operations, sends them, reads the replies.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "channel/extension_unit.h"
#include "sim/usbip/usbip_protocol.h"
#include "sim/usbip/usbip_server.h"
#include "sim/usbip/usbip_wire.h"
#include "devices/uvc/uvc_constants.h"
#include "sim/usb_camera_descriptors.h"

namespace tevra::test {

using namespace usbip;
using Bytes = std::vector<uint8_t>;

inline constexpr int ReplyTimeoutMs = 3000;
inline constexpr uint16_t DeviceDescriptorLength = 18;

// Lays out the URB header and, directly after it, the OUT data in one buffer, so a test can send
// it whole, byte by byte, or joined to other commands.
inline Bytes Submit(uint32_t sequence, bool in, uint32_t endpoint, const SetupPacket &setup,
                    const Bytes &out = {})
{
	Bytes command(UrbHeaderLength + out.size(), 0);
	Put32(&command[0], CmdSubmit);
	Put32(&command[4], sequence);
	Put32(&command[8], DeviceId(1, 2));
	Put32(&command[12], in ? DirectionIn : DirectionOut);
	Put32(&command[16], endpoint);
	// An OUT command announces the bytes that really follow, which may differ from the setup
	// packet's length: ten bytes behind a setup length of 4 give 10 here and 4 in the setup bytes.
	Put32(&command[SubmitBufferLengthOffset], in ? setup.length : uint32_t(out.size()));
	uint8_t *s = &command[SetupOffset];
	s[0] = setup.requestType;
	s[1] = setup.request;
	// Setup fields go low byte first, as USB has them: a value of 0x0100 becomes 0x00, 0x01.
	s[2] = uint8_t(setup.value);
	s[3] = uint8_t(setup.value >> 8);
	s[4] = uint8_t(setup.index);
	s[5] = uint8_t(setup.index >> 8);
	s[6] = uint8_t(setup.length);
	s[7] = uint8_t(setup.length >> 8);
	std::copy(out.begin(), out.end(), command.begin() + long(UrbHeaderLength));
	return command;
}

// `sequence` numbers the unlink itself and comes back in its reply; `target` is the submit to
// cancel.
inline Bytes Unlink(uint32_t sequence, uint32_t target)
{
	Bytes command(UrbHeaderLength, 0);
	Put32(&command[0], CmdUnlink);
	Put32(&command[4], sequence);
	Put32(&command[UnlinkSequenceOffset], target);
	return command;
}

// Asks for 64 bytes, more than the 18 of a device descriptor, so the reply's actual length is what
// tells how much data follows.
inline const SetupPacket DeviceDescriptorRequest{
    uvc::RequestTypeDirectionIn, uvc::RequestGetDescriptor, uvc::DescriptorDevice << 8, 0, 64};
inline SetupPacket UnitRequest(uint8_t request, uint8_t selector, uint16_t length)
{
	bool in = request != uvc::SetCur;
	// The selector belongs in the high byte of the value: selector 2 gives 0x0200.
	return {in ? uvc::RequestTypeClassInterfaceIn : uvc::RequestTypeClassInterfaceOut, request,
	        uint16_t(selector << 8), uvc::EntityIndex(sim::ExtensionUnitId, 0), length};
}

inline void Send(int fd, const Bytes &bytes)
{
	// MSG_NOSIGNAL turns a closed peer into a failed assertion instead of a SIGPIPE that ends the
	// test program. The assertion returns from this helper only; the calling test runs on.
	ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// Exactly `length` bytes, or fewer when the peer closed or nothing came in time.
inline Bytes Receive(int fd, size_t length, int timeoutMs = ReplyTimeoutMs)
{
	Bytes bytes;
	while (bytes.size() < length) {
		// The time-out starts anew for each piece, so the whole call can last longer than
		// `timeoutMs`.
		pollfd wait{fd, POLLIN, 0};
		if (::poll(&wait, 1, timeoutMs) <= 0)
			break;
		uint8_t chunk[4096];
		// Reading no further than `length` leaves the next reply's bytes in the socket for the
		// next call.
		ssize_t got = ::read(fd, chunk, std::min(sizeof(chunk), length - bytes.size()));
		if (got <= 0)
			break;
		bytes.insert(bytes.end(), chunk, chunk + got);
	}
	return bytes;
}

// True only at end of stream. A byte still unread makes it false and is consumed, so read expected
// replies first.
inline bool ClosedByPeer(int fd)
{
	uint8_t byte;
	pollfd wait{fd, POLLIN, 0};
	return ::poll(&wait, 1, ReplyTimeoutMs) == 1 && ::read(fd, &byte, 1) == 0;
}

struct Reply {
	uint32_t command = 0, sequence = 0;
	int32_t status = 0;
	uint32_t actualLength = 0;
	Bytes data;
};

// Pass `in` for an IN submit: otherwise its data stays in the stream and is taken for the next
// header.
inline Reply ReceiveReply(int fd, bool in = false)
{
	Reply reply;
	Bytes header = Receive(fd, UrbHeaderLength);
	if (header.size() != UrbHeaderLength) {
		ADD_FAILURE() << "no reply header";
		return reply;
	}
	reply.command = Get32(&header[0]);
	reply.sequence = Get32(&header[4]);
	reply.status = int32_t(Get32(&header[ReturnStatusOffset]));
	reply.actualLength = Get32(&header[ReturnActualLengthOffset]);
	// An OUT reply also has an actual length, but no data behind it; reading for it would wait
	// until the time-out.
	if (in && reply.command == RetSubmit)
		reply.data = Receive(fd, reply.actualLength);
	return reply;
}

// A socket listening on a free loopback port, and the port; -1 when none could be had.
inline int LoopbackListener(uint16_t &port)
{
	int listener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	// The port is still zero here, so the kernel picks a free one, and getsockname writes it back
	// into `address`.
	if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
	    listen(listener, 4) != 0 ||
	    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
		::close(listener);
		return -1;
	}
	port = ntohs(address.sin_port);
	return listener;
}

// Success means the kernel queued the connection, not that the server has accepted it. The caller
// closes the descriptor.
inline int ConnectTo(uint16_t port)
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0) {
		::close(fd);
		return -1;
	}
	return fd;
}

inline Bytes Operation(uint16_t code, const std::string &busId = "")
{
	const bool import = code == OpRequestImport;
	// The bus id field has a fixed size with zeros after the name, so `busId` must not exceed
	// BusIdLength. Other operations are the bare header.
	Bytes request(OpHeaderLength + (import ? BusIdLength : 0), 0);
	Put16(&request[0], ProtocolVersion);
	Put16(&request[2], code);
	if (import)
		std::copy(busId.begin(), busId.end(), request.begin() + long(OpHeaderLength));
	return request;
}

// The import's status, and the device record when it was granted.
inline uint32_t Import(int fd, const std::string &busId, Bytes *record = nullptr)
{
	Send(fd, Operation(OpRequestImport, busId));
	Bytes header = Receive(fd, OpHeaderLength);
	if (header.size() != OpHeaderLength || Get16(&header[2]) != OpReplyImport)
		return 0xFFFFFFFF;
	uint32_t status = Get32(&header[4]);
	Bytes granted;
	// The record is read even when the caller doesn't want it, or it would precede the first URB
	// reply.
	if (status == OpStatusOk)
		granted = Receive(fd, DeviceRecordLength);
	if (record)
		*record = granted;
	return status;
}

} // namespace tevra::test
