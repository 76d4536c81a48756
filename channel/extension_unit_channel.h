// Register access on the extension unit's RegisterSelector, falling back to the driver.
#pragma once

#include <cstdint>

#include "channel/channel_status.h"
#include "channel/device_object.h"

namespace tevra {

// Node id of the last extension unit that FindExtensionUnitNode found; 0 at load.
extern uint32_t ProbeMarker;

// Register access always tries these node ids, in this order.
constexpr uint32_t RegisterNodeFirst = 1;
constexpr uint32_t RegisterNodeSecond = 2;

// RegisterPayload: address low, address high, value, direction.
constexpr uint32_t RegisterPayloadLength = 4;
constexpr uint8_t RegisterPayloadWrite = 0x00;
constexpr uint8_t RegisterPayloadRead = 0xFF;

ChannelStatus XuReadRegister(uint16_t address, uint8_t *destination, DeviceObject device);
ChannelStatus XuWriteRegister(uint16_t address, uint8_t value, DeviceObject device);
bool FindExtensionUnitNode(DeviceObject device);

} // namespace tevra
