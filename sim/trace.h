// The record of every call the library made on the simulated camera, and what it did.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/ks_types.h"

namespace tevra::sim {

enum class CallKind {
	QueryInterface,
	PropertySetSet,
	PropertySetGet,
	QuerySupported,
	KsProperty,
	KsMethod,
	KsEvent,
	GetNumNodes,
	GetNodeType,
	CreateNodeInstance,
	OtherTopology,
	UnitControl, // a video-class GET_CUR or SET_CUR that reached the unit over USB
};

// Calls that travel to the camera as a control transfer; the others stay in the host.
bool IsRequest(CallKind kind);
const char *CallKindName(CallKind kind);

struct Call {
	uint64_t index = 0;        // position among all calls
	uint64_t requestIndex = 0; // position among requests (IsRequest), else the next one's
	CallKind kind = CallKind::QueryInterface;
	GUID set{};      // property set, interface id, or node type asked for
	uint32_t id = 0; // property id or control selector
	uint32_t flags = 0;
	uint32_t nodeId = 0; // KSP_NODE NodeId, or the topology call's node
	bool hasNode = false;
	bool viaNodeInstance = false;
	std::vector<uint8_t> sent;     // property data as the library sent it
	std::vector<uint8_t> returned; // property data after the call
	HRESULT result = 0;
	uint64_t timeUs = 0;
};

enum class RegisterPath { PropertySet, ExtensionUnit, Firmware };

// One access of the controller's register space by a request that was carried out.
struct RegisterAccess {
	bool write = false;
	uint16_t address = 0;
	uint8_t value = 0;
	RegisterPath path = RegisterPath::PropertySet;
	uint32_t nodeId = 0;
	uint64_t requestIndex = 0;
};

// Records nothing until asked: a camera serving a long job keeps no history of it. Tests that
// read the calls back turn recording on in their fixtures; the tool's --trace FILE streams
// each call to the file as one line instead, keeping nothing in memory.
class Trace
{
public:
	std::vector<Call> calls;
	std::vector<RegisterAccess> registers;

	void record(bool on) { recording_ = on; }
	bool recording() const { return recording_; }
	// Null stops the stream; the file stays the caller's.
	void streamTo(std::FILE *file) { stream_ = file; }
	// Whether a call's data is to be copied into it.
	bool wantsPayloads() const { return recording_ || stream_; }
	// Keeps the call, writes it to the stream, or both, as asked.
	void take(Call &&call);
	// One call as a line of text: index, request index, kind, set, id, flags, node, result,
	// the bytes sent and returned, and the camera time.
	static std::string Line(const Call &call);
	void clear();
	std::vector<Call> requests() const;
	size_t countRequests() const;
	size_t count(CallKind kind) const;
	// The calls of one kind, in order.
	std::vector<Call> callsOf(CallKind kind) const;
	// Values written to one register, in order.
	std::vector<uint8_t> writesTo(uint16_t address) const;
	size_t readsOf(uint16_t address) const;
	// Registers accessed, as "W 1082=06" and "R 1084" lines, for whole-sequence comparisons.
	// Only the accesses of one path when `only` is given.
	std::vector<std::string> registerLog(std::optional<RegisterPath> only = std::nullopt) const;

private:
	bool recording_ = false;
	std::FILE *stream_ = nullptr;
};

} // namespace tevra::sim
