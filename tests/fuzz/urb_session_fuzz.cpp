// Fuzz target: the USB/IP server's URB session against a host that sends anything.
//
// The input is read front to back, one decision per byte, and runs out as zeros. In order:
//   room     how many transfers the session may hold and the unsent replies it may keep
//   camera   a unit request left unanswered, an unplug point
//   stream   commands (submits of any direction, endpoint, SETUP and length; unlinks of
//            transfers sent or not; raw bytes), cut into pieces of any size, with the peer
//            reading the replies (or not) between pieces
// After every piece it checks what the session promises whatever comes: it holds no more
// transfers than its room, keeps no more than one piece and one command unread and no more
// unsent replies than its room and one reply; while the stream is only whole commands, every
// reply answers a transfer once, in the form its direction calls for. A broken promise aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "devices/uvc/uvc_constants.h"
#include "sim/board.h"
#include "sim/usb_camera.h"
#include "sim/usbip/urb_session.h"
#include "sim/usbip/usbip_protocol.h"
#include "sim/usbip/usbip_wire.h"
#include "tests/fuzz/fuzz_input.h"

namespace tevra::test {
namespace {

using namespace usbip;
using Bytes = std::vector<uint8_t>;

constexpr size_t MostOperations = 64;
constexpr size_t MostPiece = 65536;
constexpr uint32_t EndpointCount = 16;
// The largest command the session takes: a header, a whole data stage, the most packets.
constexpr size_t MostCommand =
    UrbHeaderLength + MaxTransferLength + 1024 * IsoPacketDescriptorLength;
constexpr size_t MostReply = UrbHeaderLength + MaxTransferLength;

const size_t HeldRooms[] = {0, 1, 4, 256};
const size_t UnsentRooms[] = {0, 1, 66, 4096, 256 * 1024};

// Requests that reach something: the standard descriptors and the extension unit's selectors.
const SetupPacket Requests[] = {
    {uvc::RequestTypeDirectionIn, uvc::RequestGetDescriptor, uvc::DescriptorDevice << 8, 0, 18},
    {uvc::RequestTypeDirectionIn, uvc::RequestGetDescriptor, uvc::DescriptorConfiguration << 8, 0,
     512},
    {0x00, uvc::RequestGetDescriptor, uvc::DescriptorDevice << 8, 0, 18},
    {uvc::RequestTypeClassInterfaceIn, uvc::GetCur, 1 << 8, 0x0300, 4},
    {uvc::RequestTypeClassInterfaceOut, uvc::SetCur, 1 << 8, 0x0300, 4},
    {uvc::RequestTypeClassInterfaceIn, uvc::GetLen, 3 << 8, 0x0300, 2},
};

[[noreturn]] void Broken(const char *promise)
{
	std::fprintf(stderr, "urb session: broken promise: %s\n", promise);
	std::abort();
}

void Check(bool kept, const char *promise)
{
	if (!kept)
		Broken(promise);
}

struct Sent {
	bool in = false;
	uint32_t bufferLength = 0;
	uint16_t wLength = 0;
};

// What the host knows of its own transfers, to read the replies by.
struct Host {
	std::map<uint32_t, Sent> submits; // not yet answered
	std::set<uint32_t> answered;
	uint32_t nextSequence = 1;
	bool wholeCommandsOnly = true;
};

void AppendSubmit(Bytes &stream, FuzzInput &input, Host &host)
{
	Bytes command(UrbHeaderLength, 0);
	uint32_t sequence = host.nextSequence++;
	uint8_t shape = input.byte();
	bool in = shape & 1;
	uint32_t endpoint = shape & 2 ? input.byte() % (EndpointCount + 1) : 0;
	SetupPacket setup = Requests[input.byte() % std::size(Requests)];
	if (shape & 4) {
		setup.requestType = input.byte();
		setup.request = input.byte();
		setup.value = input.u16();
		setup.index = input.u16();
		setup.length = input.u16();
	}
	uint32_t bufferLength = shape & 8 ? input.u16() : setup.length;
	if (shape & 16)
		bufferLength = MaxTransferLength + (shape & 32);
	uint32_t packets = shape & 64 ? input.u16() : NotIsochronous;
	Put32(&command[0], CmdSubmit);
	Put32(&command[4], sequence);
	Put32(&command[12], in ? DirectionIn : DirectionOut);
	Put32(&command[16], endpoint);
	Put32(&command[SubmitBufferLengthOffset], bufferLength);
	Put32(&command[SubmitPacketCountOffset], packets);
	uint8_t *s = &command[SetupOffset];
	s[0] = setup.requestType;
	s[1] = setup.request;
	Put16(s + 2, uint16_t(setup.value << 8 | setup.value >> 8));
	Put16(s + 4, uint16_t(setup.index << 8 | setup.index >> 8));
	Put16(s + 6, uint16_t(setup.length << 8 | setup.length >> 8));
	bool malformed = endpoint >= EndpointCount || bufferLength > MaxTransferLength ||
	                 (packets != NotIsochronous && packets != 0);
	if (malformed)
		host.wholeCommandsOnly = false; // the session closes, or reads packet descriptors
	if (!in && bufferLength <= MaxTransferLength)
		for (uint32_t i = 0; i < bufferLength; ++i)
			command.push_back(input.byte());
	stream.insert(stream.end(), command.begin(), command.end());
	if (!malformed)
		host.submits[sequence] = {in, bufferLength, setup.length};
}

void AppendUnlink(Bytes &stream, FuzzInput &input, Host &host)
{
	Bytes command(UrbHeaderLength, 0);
	uint8_t which = input.byte();
	uint32_t target = which & 1 ? input.u32() : host.nextSequence - 1 - (which >> 1) % 4;
	Put32(&command[0], CmdUnlink);
	Put32(&command[4], host.nextSequence++);
	Put32(&command[UnlinkSequenceOffset], target);
	stream.insert(stream.end(), command.begin(), command.end());
}

// Reads every reply the host has received so far, checking each against what it sent.
void ReadReplies(Bytes &out, Host &host)
{
	if (!host.wholeCommandsOnly) {
		out.clear();
		return;
	}
	size_t at = 0;
	while (at < out.size()) {
		Check(out.size() - at >= UrbHeaderLength, "replies are whole");
		uint32_t command = Get32(&out[at]);
		uint32_t sequence = Get32(&out[at + 4]);
		int32_t status = int32_t(Get32(&out[at + ReturnStatusOffset]));
		uint32_t actual = Get32(&out[at + ReturnActualLengthOffset]);
		at += UrbHeaderLength;
		if (command == RetUnlink) {
			Check(status == StatusUnlinked || status == StatusOk ||
			          status == StatusNoEntry,
			      "an unlink answers -ECONNRESET, 0 or -ENOENT");
			continue;
		}
		Check(command == RetSubmit, "a reply is RET_SUBMIT or RET_UNLINK");
		auto sent = host.submits.find(sequence);
		Check(sent != host.submits.end(),
		      "a RET_SUBMIT answers a transfer not yet answered");
		Check(status == StatusOk || status == StatusStall || status == StatusNoMemory,
		      "a transfer ends done, stalled or without room");
		uint32_t most = std::min<uint32_t>(sent->second.bufferLength, sent->second.wLength);
		if (status != StatusOk)
			Check(actual == 0, "a failed transfer moves nothing");
		else if (sent->second.in)
			Check(actual <= most,
			      "an IN transfer moves at most wLength and the buffer");
		else
			Check(actual == most, "an OUT transfer reports what the device took");
		if (sent->second.in) {
			Check(out.size() - at >= actual, "an IN reply carries its data");
			at += actual;
		}
		host.answered.insert(sequence);
		host.submits.erase(sent);
	}
	out.clear();
}

void RunOne(const uint8_t *data, size_t size)
{
	FuzzInput input(data, size);
	SessionRoom room{HeldRooms[input.byte() % std::size(HeldRooms)],
	                 UnsentRooms[input.byte() % std::size(UnsentRooms)]};
	std::unique_ptr<sim::Board> board = sim::MakeDefaultBoard();
	sim::UsbCamera camera(board->camera(), [] { return uint64_t(0); });
	uint8_t faults = input.byte();
	if (faults & 1)
		camera.leaveUnanswered(input.byte() % 8);
	if (faults & 2)
		board->camera().faults().unplugAt(input.byte() % 16);
	UrbSession session(camera);
	Host host;
	Bytes stream;
	for (size_t op = 0; op < MostOperations && !input.done(); ++op) {
		switch (input.byte() % 8) {
		case 0:
		case 1:
		case 2:
			AppendSubmit(stream, input, host);
			break;
		case 3:
			AppendUnlink(stream, input, host);
			break;
		case 4: {
			host.wholeCommandsOnly = false;
			for (size_t n = input.byte(); n; --n)
				stream.push_back(input.byte());
			break;
		}
		default:
			break;
		}
	}

	Bytes out;
	size_t at = 0;
	bool open = true;
	while (open && at < stream.size()) {
		// Once the input is used up, the rest comes as a peer sends it: in large reads.
		size_t piece = input.done() ? MostPiece : 1 + input.u16() % MostPiece;
		piece = std::min(stream.size() - at, piece);
		open = session.receive({stream.data() + at, piece}, out, room);
		at += piece;
		Check(session.heldTransfers() <= room.heldTransfers, "no more held than the room");
		Check(session.bufferedBytes() <= MostPiece + MostCommand, "input kept is bounded");
		Check(out.size() <= std::max(room.unsentBytes, size_t(1)) - 1 + MostReply,
		      "unsent replies stop at the room and one reply");
		// The peer reads its replies, or leaves them and the session waits.
		if (input.byte() & 1 || session.backlog())
			ReadReplies(out, host);
		for (int rounds = 0; open && session.backlog() && rounds < 1024; ++rounds) {
			open = session.receive({}, out, room);
			ReadReplies(out, host);
		}
	}
	if (open)
		ReadReplies(out, host);
	if (open && host.wholeCommandsOnly && !session.backlog() && !session.midCommand())
		Check(host.submits.size() >= session.heldTransfers(),
		      "each held transfer is one the host sent");
}

} // namespace
} // namespace tevra::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	tevra::test::RunOne(data, size);
	return 0;
}
