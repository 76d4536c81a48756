// What the simulated camera decodes from the host: the driver's register property sets and
// their record, and the extension unit's property set, selectors and payload layouts.
#pragma once

#include <cstdint>

#include "platform/ks_types.h"

namespace tevra::sim {

// The driver's private register service, on either of two property sets.
constexpr GUID PrimaryPropertySet = {
    0xF1CAFC1D, 0xD7D6, 0x400F, {0xA7, 0xFD, 0x96, 0x71, 0x5E, 0x0B, 0xD9, 0x58}};
constexpr GUID SecondaryPropertySet = {
    0xE02A32D0, 0xD2FC, 0x4628, {0xA1, 0xDD, 0xDE, 0x07, 0x9B, 0x11, 0xDF, 0xE1}};
// Set: latch a register address; Get: the latched register's value.
constexpr uint32_t ReadProperty = 0;
constexpr uint32_t WriteProperty = 1;       // Set: write one controller register
constexpr uint32_t SensorWriteProperty = 3; // Set: write one sensor register over I2C

// The 40-byte record the driver takes as both instance and property data, little-endian,
// after a KSPROPERTY header.
struct PropertyRecord {
	KSPROPERTY Header;
	uint32_t Address;
	uint32_t Value;
	uint32_t DataLength;
	uint32_t SlaveAddress;
};
static_assert(sizeof(PropertyRecord) == 40);

// The vendor extension unit's property set, and the request kinds a host sends it.
constexpr GUID ExtensionUnitPropertySet = {
    0x28F03370, 0x6311, 0x4A2E, {0xBA, 0x2C, 0x68, 0x90, 0xEB, 0x33, 0x40, 0x16}};
constexpr ULONG UnitSetFlags = KSPROPERTY_TYPE_TOPOLOGY | KSPROPERTY_TYPE_SET;
constexpr ULONG UnitGetFlags = KSPROPERTY_TYPE_TOPOLOGY | KSPROPERTY_TYPE_GET;

// Control selectors of the unit: one-byte register access, and the two the firmware serves.
constexpr uint32_t RegisterSelector = 1;
constexpr uint32_t TransferSelector = 3;
constexpr uint32_t RomBlockSelector = 4;

// RegisterPayload: address bits 0-7, bits 8-15, the value, the direction byte.
constexpr uint32_t RegisterPayloadLength = 4;
constexpr unsigned RegisterPayloadValue = 2;
constexpr unsigned RegisterPayloadDirection = 3;
constexpr uint8_t RegisterPayloadWrite = 0x00;
constexpr uint8_t RegisterPayloadRead = 0xFF;

// TransferPayload: 12 bytes for memory, 11 for flash; RomBlockPayload: 12 bytes.
constexpr uint32_t MemoryTransferLength = 12;
constexpr uint32_t FlashTransferLength = 11;
constexpr uint32_t RomBlockPayloadLength = 12;
// Byte offsets within all three.
constexpr unsigned PayloadAddressLow = 0;
constexpr unsigned PayloadAddressMiddle = 1;
constexpr unsigned PayloadControl = 2; // TransferControl, or the ROM block's byte count
constexpr unsigned PayloadData = 3;
// TransferControl: bit 7 read, bit 6 clear, bits 4-5 address bits 16-17, bits 0-3 the count.
constexpr uint8_t TransferReadBit = 0x80;
constexpr uint8_t TransferReservedBit = 0x40;
constexpr uint8_t TransferBankMask = 0x30;
constexpr unsigned TransferBankShift = 12; // control bits 4-5 become address bits 16-17
constexpr uint8_t TransferCountMask = 0x0F;
constexpr uint8_t MaxTransferCount = 8;
constexpr uint8_t RomBlockLength = 8;

} // namespace tevra::sim
