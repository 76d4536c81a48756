// UrbSession: checks each 48-byte header, runs control transfers on the device, holds the rest.
#include "sim/usbip/urb_session.h"

#include <algorithm>
#include <cstdio>

#include "sim/usbip/usbip_protocol.h"
#include "sim/usbip/usbip_wire.h"
#include "sim/uvc_codes.h"

namespace tevra::usbip {

namespace {

constexpr uint32_t EndpointCount = 16;
// An isochronous transfer of a high-speed device carries at most this many packets here.
constexpr uint32_t MaxIsoPackets = 1024;

std::string Hex32(uint32_t value)
{
	char text[16];
	std::snprintf(text, sizeof(text), "0x%08X", value);
	return text;
}

bool Isochronous(uint32_t packets)
{
	return packets != 0 && packets != NotIsochronous;
}

SetupPacket ParseSetup(const uint8_t *bytes)
{
	// The SETUP stage keeps USB's own little-endian order inside the big-endian header.
	SetupPacket setup;
	setup.requestType = bytes[0];
	setup.request = bytes[1];
	setup.value = uint16_t(bytes[2] | bytes[3] << 8);
	setup.index = uint16_t(bytes[4] | bytes[5] << 8);
	setup.length = uint16_t(bytes[6] | bytes[7] << 8);
	return setup;
}

void AppendHeader(std::vector<uint8_t> &out, uint32_t command, uint32_t sequence)
{
	size_t start = out.size();
	out.resize(start + UrbHeaderLength, 0);
	Put32(&out[start], command);
	Put32(&out[start + 4], sequence);
}

} // namespace

void AppendSubmitReply(std::vector<uint8_t> &out, uint32_t sequence, int32_t status,
                       uint32_t actualLength)
{
	size_t start = out.size();
	AppendHeader(out, RetSubmit, sequence);
	Put32(&out[start + ReturnStatusOffset], uint32_t(status));
	Put32(&out[start + ReturnActualLengthOffset], actualLength);
	Put32(&out[start + ReturnPacketCountOffset], 0);
}

bool UrbSession::fail(const std::string &why)
{
	closeReason_ = why;
	return false;
}

bool UrbSession::commandLength(const uint8_t *header, size_t available, size_t &length)
{
	length = 0;
	if (available < UrbHeaderLength)
		return true;
	uint32_t command = Get32(header);
	if (command == CmdUnlink) {
		length = UrbHeaderLength;
		return true;
	}
	if (command != CmdSubmit)
		return fail("malformed header: unknown command " + Hex32(command));
	uint32_t direction = Get32(header + 12);
	uint32_t endpoint = Get32(header + 16);
	uint32_t bufferLength = Get32(header + SubmitBufferLengthOffset);
	uint32_t packets = Get32(header + SubmitPacketCountOffset);
	if (direction != DirectionIn && direction != DirectionOut)
		return fail("malformed header: direction " + Hex32(direction));
	if (endpoint >= EndpointCount)
		return fail("malformed header: endpoint " + Hex32(endpoint));
	if (bufferLength > MaxTransferLength)
		return fail("malformed header: transfer of " + std::to_string(bufferLength) +
		            " bytes");
	if (Isochronous(packets) && packets > MaxIsoPackets)
		return fail("malformed header: " + std::to_string(packets) + " packets");
	size_t whole = UrbHeaderLength + (direction == DirectionOut ? bufferLength : 0) +
	               (Isochronous(packets) ? packets * IsoPacketDescriptorLength : 0);
	if (available >= whole)
		length = whole;
	return true;
}

bool UrbSession::receive(std::span<const uint8_t> bytes, std::vector<uint8_t> &out,
                         SessionRoom room)
{
	input_.insert(input_.end(), bytes.begin(), bytes.end());
	room_ = room;
	backlog_ = false;
	size_t consumed = 0;
	bool open = true;
	while (open) {
		const uint8_t *command = input_.data() + consumed;
		size_t length = 0;
		if (!commandLength(command, input_.size() - consumed, length))
			return false;
		if (!length)
			break;
		if (out.size() >= room.unsentBytes) {
			backlog_ = true;
			break;
		}
		if (Get32(command) == CmdUnlink)
			serveUnlink(command, out);
		else
			open = serveSubmit(command, out);
		consumed += length;
	}
	input_.erase(input_.begin(), input_.begin() + long(consumed));
	return open;
}

bool UrbSession::serveSubmit(const uint8_t *command, std::vector<uint8_t> &out)
{
	++submitted_;
	uint32_t sequence = Get32(command + 4);
	uint32_t direction = Get32(command + 12);
	uint32_t endpoint = Get32(command + 16);
	uint32_t bufferLength = Get32(command + SubmitBufferLengthOffset);
	// A host controller out of room for one more queued transfer fails it at once.
	bool room = held_.size() < room_.heldTransfers || held_.count(sequence);
	if (endpoint != 0) {
		// No data flows on the other endpoints: the host waits until it unlinks them.
		if (!room)
			reply(out, sequence, StatusNoMemory, 0);
		else
			held_.insert(sequence);
		return true;
	}
	SetupPacket setup = ParseSetup(command + SetupOffset);
	bool in = direction == DirectionIn;
	// A data stage against bmRequestType's direction: the device stalls it, and the request
	// never reaches it. Without a data stage the direction means nothing.
	if (setup.length != 0 && in != bool(setup.requestType & sim::uvc::RequestTypeDirectionIn)) {
		reply(out, sequence, StatusStall, 0);
		return true;
	}
	uint32_t stage = std::min<uint32_t>(bufferLength, setup.length);
	std::vector<uint8_t> data(stage, 0);
	if (direction == DirectionOut)
		std::copy_n(command + UrbHeaderLength, stage, data.begin());
	ControlAnswer answer = device_.control(setup, data);
	switch (answer.status) {
	case ControlStatus::Done: {
		// An OUT data stage moves what wLength asked for, not the whole buffer.
		uint32_t moved = in ? std::min(answer.length, stage) : stage;
		reply(out, sequence, StatusOk, moved);
		if (in)
			out.insert(out.end(), data.begin(), data.begin() + moved);
		return true;
	}
	case ControlStatus::Stall:
		reply(out, sequence, StatusStall, 0);
		return true;
	case ControlStatus::NoAnswer:
		if (!room)
			reply(out, sequence, StatusNoMemory, 0);
		else
			held_.insert(sequence);
		return true;
	case ControlStatus::Gone:
		break;
	}
	return fail("the device went away");
}

void UrbSession::serveUnlink(const uint8_t *command, std::vector<uint8_t> &out)
{
	uint32_t sequence = Get32(command + 4);
	uint32_t target = Get32(command + UnlinkSequenceOffset);
	// A held transfer ends unlinked and gets no RET_SUBMIT; one already answered stays so;
	// one never submitted is not there to unlink.
	int32_t status = StatusNoEntry;
	if (held_.erase(target) > 0)
		status = StatusUnlinked;
	else if (answeredLately(target))
		status = StatusOk;
	size_t start = out.size();
	AppendHeader(out, RetUnlink, sequence);
	Put32(&out[start + ReturnStatusOffset], uint32_t(status));
}

void UrbSession::reply(std::vector<uint8_t> &out, uint32_t sequence, int32_t status,
                       uint32_t actualLength)
{
	AppendSubmitReply(out, sequence, status, actualLength);
	answered_[answeredCount_++ % RecentAnswers] = sequence;
}

bool UrbSession::answeredLately(uint32_t sequence) const
{
	size_t count = size_t(std::min<uint64_t>(answeredCount_, RecentAnswers));
	return std::find(answered_.begin(), answered_.begin() + long(count), sequence) !=
	       answered_.begin() + long(count);
}

} // namespace tevra::usbip
