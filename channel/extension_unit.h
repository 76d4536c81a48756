// The vendor extension unit: its property set, request kinds and one-request helper.
#pragma once

#include <cstdint>

#include "channel/device_object.h"
#include "platform/ks_types.h"

namespace tevra {

constexpr GUID ExtensionUnitPropertySet = {
    0x28F03370, 0x6311, 0x4A2E, {0xBA, 0x2C, 0x68, 0x90, 0xEB, 0x33, 0x40, 0x16}};

// KSP_NODE Flags of the three request kinds sent to the unit.
constexpr ULONG UnitSetFlags = KSPROPERTY_TYPE_TOPOLOGY | KSPROPERTY_TYPE_SET;
constexpr ULONG UnitGetFlags = KSPROPERTY_TYPE_TOPOLOGY | KSPROPERTY_TYPE_GET;
constexpr ULONG UnitSupportFlags = KSPROPERTY_TYPE_TOPOLOGY | KSPROPERTY_TYPE_SETSUPPORT;

// Control selectors of the unit.
constexpr uint32_t SupportProbeSelector = 0;
constexpr uint32_t RegisterSelector = 1;

// One KsProperty on the unit's property set: selector, request kind, node and payload.
HRESULT SendUnitRequest(IKsControl *control, uint32_t selector, ULONG flags, uint32_t nodeId,
                        void *payload, ULONG payloadLength);

} // namespace tevra
