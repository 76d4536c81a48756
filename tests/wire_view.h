// The register accesses of a trace as the host saw them: what it sent, what came back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "channel/extension_unit.h"
#include "channel/extension_unit_channel.h"
#include "channel/property_set_channel.h"
#include "sim/trace.h"

namespace tevra::test {

// One register read or write as the host made it. A read is a fetch (a driver Get or a unit
// GET) of the address the host had latched on that channel; a write is one Set or SET. A
// request refused and retried on the next set or node belongs to the same access.
struct WireAccess {
	bool write = false;
	uint32_t address = 0; // whole 32 bits on the driver, bits 0-15 on the unit
	uint8_t value = 0;    // sent, or as the last fetch delivered it, refused or not
	bool ok = false;      // the last request of the access returned exactly S_OK
	bool viaUnit = false;
	// A driver access that followed the unit's refused SETs: the unit's fallback, which
	// carries bits 0-15 of the address only, and whose destination a refused fetch does not
	// reach.
	bool unitTried = false;
	uint64_t lastRequest = 0;
};

namespace wire {

constexpr size_t RecordAddress = offsetof(PropertyRecord, Address);
constexpr size_t RecordValue = offsetof(PropertyRecord, Value);

inline uint32_t Field32(const std::vector<uint8_t> &bytes, size_t offset)
{
	if (bytes.size() < offset + 4)
		return 0;
	return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
	       uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

inline uint8_t Byte(const std::vector<uint8_t> &bytes, size_t offset)
{
	return offset < bytes.size() ? bytes[offset] : 0;
}

inline bool IsUnitRequest(const sim::Call &call, uint32_t selector)
{
	return call.kind == sim::CallKind::KsProperty && call.set == ExtensionUnitPropertySet &&
	       call.id == selector;
}

inline bool IsUnitSet(const sim::Call &call)
{
	return (call.flags & ~KSPROPERTY_TYPE_TOPOLOGY) == KSPROPERTY_TYPE_SET;
}

inline bool IsUnitGet(const sim::Call &call)
{
	return (call.flags & ~KSPROPERTY_TYPE_TOPOLOGY) == KSPROPERTY_TYPE_GET;
}

} // namespace wire

// The register accesses of these calls, in order.
inline std::vector<WireAccess> WireAccesses(const std::vector<sim::Call> &calls)
{
	std::vector<WireAccess> accesses;
	uint32_t driverLatch = 0;
	std::map<uint32_t, uint16_t> unitLatch;
	// Whether the driver request in progress, and the driver latch in force, followed the
	// unit's SETs. The secondary set's request retries the primary's and keeps its origin.
	bool afterUnit = false;
	bool latchAfterUnit = false;
	const sim::Call *previous = nullptr;

	auto add = [&](WireAccess access, const sim::Call &call) {
		access.ok = call.result == S_OK;
		access.lastRequest = call.requestIndex;
		access.unitTried = !access.viaUnit && (access.write ? afterUnit : latchAfterUnit);
		// A refused request retried on the other set or node is the same access.
		if (!accesses.empty()) {
			WireAccess &last = accesses.back();
			if (!last.ok && last.write == access.write &&
			    last.address == access.address &&
			    (!access.write || last.value == access.value)) {
				last = access;
				return;
			}
		}
		accesses.push_back(access);
	};

	for (const sim::Call &call : calls) {
		if (!sim::IsRequest(call.kind))
			continue;
		if (call.kind == sim::CallKind::PropertySetSet) {
			if (call.set == PrimaryPropertySet)
				afterUnit = previous &&
				            wire::IsUnitRequest(*previous, RegisterSelector) &&
				            wire::IsUnitSet(*previous);
			if (call.id == ReadProperty) {
				driverLatch = wire::Field32(call.sent, wire::RecordAddress);
				latchAfterUnit = afterUnit;
			} else if (call.id == WriteProperty)
				add({true, wire::Field32(call.sent, wire::RecordAddress),
				     wire::Byte(call.sent, wire::RecordValue)},
				    call);
		} else if (call.kind == sim::CallKind::PropertySetGet && call.id == ReadProperty) {
			add({false, driverLatch, wire::Byte(call.returned, wire::RecordValue)},
			    call);
		} else if (wire::IsUnitRequest(call, RegisterSelector)) {
			uint16_t address =
			    uint16_t(wire::Byte(call.sent, 0) | wire::Byte(call.sent, 1) << 8);
			if (wire::IsUnitSet(call)) {
				if (wire::Byte(call.sent, 3) == RegisterPayloadRead)
					unitLatch[call.nodeId] = address;
				else
					add({true, address, wire::Byte(call.sent, 2), false, true},
					    call);
			} else if (wire::IsUnitGet(call)) {
				add({false, unitLatch[call.nodeId], wire::Byte(call.returned, 2),
				     false, true},
				    call);
			}
		}
		previous = &call;
	}
	return accesses;
}

} // namespace tevra::test
