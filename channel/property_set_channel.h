// The driver's private register service, reached through IKsPropertySet.
#pragma once

#include <cstdint>

#include "channel/channel_status.h"
#include "channel/device_object.h"
#include "platform/ks_types.h"

namespace tevra {

constexpr GUID PrimaryPropertySet = {
    0xF1CAFC1D, 0xD7D6, 0x400F, {0xA7, 0xFD, 0x96, 0x71, 0x5E, 0x0B, 0xD9, 0x58}};
constexpr GUID SecondaryPropertySet = {
    0xE02A32D0, 0xD2FC, 0x4628, {0xA1, 0xDD, 0xDE, 0x07, 0x9B, 0x11, 0xDF, 0xE1}};

// Property ids of the register service.
constexpr uint32_t ReadProperty = 0;
constexpr uint32_t WriteProperty = 1;
constexpr uint32_t SensorWriteProperty = 3;

// The 40-byte record passed as both instance and property data; it starts with a KSPROPERTY.
struct PropertyRecord {
	KSPROPERTY Header;
	uint32_t Address;
	uint32_t Value;
	uint32_t DataLength;
	uint32_t SlaveAddress;
};
static_assert(sizeof(PropertyRecord) == 40);

ChannelStatus ChannelSet(uint32_t propertyId, uint32_t address, uint32_t value, uint32_t dataLength,
                         uint32_t slaveAddress, DeviceObject device);
ChannelStatus ChannelGet(DeviceObject device, uint8_t *destination);

} // namespace tevra
