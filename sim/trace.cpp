// Trace queries used by the tests and the tool's verbose mode.
#include "sim/trace.h"

#include <cstdio>

namespace tevra::sim {

// Stores, prints and queries what was recorded of calls and register accesses. take() receives a
// call, prints it as one line if a stream is set and stores it if recording is on, each
// independently of the other. The queries scan their log from front to back and return counts or
// copies, so lists keep recorded order and outlast a later clear(). IsRequest decides which kinds
// requests() and countRequests() include; interface queries, support queries and topology calls
// are not among them.
bool IsRequest(CallKind kind)
{
	return kind == CallKind::PropertySetSet || kind == CallKind::PropertySetGet ||
	       kind == CallKind::KsProperty || kind == CallKind::KsMethod ||
	       kind == CallKind::KsEvent || kind == CallKind::UnitControl;
}

const char *CallKindName(CallKind kind)
{
	switch (kind) {
	case CallKind::QueryInterface:
		return "QueryInterface";
	case CallKind::PropertySetSet:
		return "IKsPropertySet::Set";
	case CallKind::PropertySetGet:
		return "IKsPropertySet::Get";
	case CallKind::QuerySupported:
		return "IKsPropertySet::QuerySupported";
	case CallKind::KsProperty:
		return "IKsControl::KsProperty";
	case CallKind::KsMethod:
		return "IKsControl::KsMethod";
	case CallKind::KsEvent:
		return "IKsControl::KsEvent";
	case CallKind::GetNumNodes:
		return "IKsTopologyInfo::get_NumNodes";
	case CallKind::GetNodeType:
		return "IKsTopologyInfo::get_NodeType";
	case CallKind::CreateNodeInstance:
		return "IKsTopologyInfo::CreateNodeInstance";
	case CallKind::OtherTopology:
		return "IKsTopologyInfo";
	case CallKind::UnitControl:
		return "USB unit control";
	}
	// Reached only by a value that matches no case above.
	return "?";
}

void Trace::take(Call &&call)
{
	// Printing comes first because the move below may leave the call's payloads empty.
	if (stream_)
		std::fprintf(stream_, "%s\n", Line(call).c_str());
	if (recording_)
		calls.push_back(std::move(call));
}

std::string Trace::Line(const Call &call)
{
	char head[192];
	// snprintf cuts the text at the buffer size, so a long head is shortened, never overrun.
	std::snprintf(head, sizeof(head),
	              "%llu r%llu %s set %08X id %u flags 0x%X node %u -> 0x%08X at %llu us",
	              (unsigned long long)call.index, (unsigned long long)call.requestIndex,
	              CallKindName(call.kind), unsigned(call.set.Data1), unsigned(call.id),
	              unsigned(call.flags), unsigned(call.nodeId), unsigned(call.result),
	              (unsigned long long)call.timeUs);
	std::string line = head;
	const std::pair<const char *, const std::vector<uint8_t> *> payloads[] = {
	    {" sent", &call.sent}, {" returned", &call.returned}};
	for (const auto &[label, bytes] : payloads) {
		// An empty payload drops its label too, so a call with no data ends after its time.
		if (bytes->empty())
			continue;
		line += label;
		// Holds a space, two hex digits and the terminator: sent bytes 0A FF end up as " sent 0A
		// FF".
		char byte[4];
		for (uint8_t value : *bytes) {
			std::snprintf(byte, sizeof(byte), " %02X", value);
			line += byte;
		}
	}
	return line;
}

void Trace::clear()
{
	// Only the logs are emptied; the stream and the recording switch stay as they were.
	calls.clear();
	registers.clear();
}

std::vector<Call> Trace::requests() const
{
	std::vector<Call> out;
	for (const Call &call : calls)
		if (IsRequest(call.kind))
			out.push_back(call);
	return out;
}

size_t Trace::countRequests() const
{
	size_t n = 0;
	for (const Call &call : calls)
		n += IsRequest(call.kind) ? 1 : 0;
	return n;
}

size_t Trace::count(CallKind kind) const
{
	size_t n = 0;
	for (const Call &call : calls)
		n += call.kind == kind ? 1 : 0;
	return n;
}

std::vector<Call> Trace::callsOf(CallKind kind) const
{
	std::vector<Call> out;
	for (const Call &call : calls)
		if (call.kind == kind)
			out.push_back(call);
	return out;
}

std::vector<uint8_t> Trace::writesTo(uint16_t address) const
{
	// Repeated writes of the same value each keep their own entry.
	std::vector<uint8_t> out;
	for (const RegisterAccess &access : registers)
		if (access.write && access.address == address)
			out.push_back(access.value);
	return out;
}

size_t Trace::readsOf(uint16_t address) const
{
	size_t n = 0;
	for (const RegisterAccess &access : registers)
		n += (!access.write && access.address == address) ? 1 : 0;
	return n;
}

std::vector<std::string> Trace::registerLog(std::optional<RegisterPath> only) const
{
	std::vector<std::string> out;
	char line[16];
	for (const RegisterAccess &access : registers) {
		// Without a filter, accesses by every path are listed.
		if (only && access.path != *only)
			continue;
		// A write of 0x9F to 0x1082 gives "W 1082=9F", while a read gives "R 1082" without its
		// value.
		if (access.write)
			std::snprintf(line, sizeof(line), "W %04X=%02X", access.address,
			              access.value);
		else
			std::snprintf(line, sizeof(line), "R %04X", access.address);
		out.emplace_back(line);
	}
	return out;
}

} // namespace tevra::sim
