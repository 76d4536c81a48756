// The supported controller models and ROM revisions, and where their ROM identifies them.
#pragma once

#include <cstdint>

namespace tevra {

// The ROM addresses that may hold the eight-byte identification block, in search order.
constexpr unsigned RomIdAddressCount = 6;
extern const uint16_t RomIdAddressList[RomIdAddressCount];

constexpr unsigned ModelIdLength = 5;
constexpr unsigned ModelIdMatchLength = 4; // the fifth character tells variants apart
constexpr unsigned RomIdBlockLength = 8;
constexpr unsigned RomIdRevisionByte = 5;

struct ControllerRow {
	uint16_t RomIdAddress;
	char ModelId[ModelIdLength]; // not terminated
	uint8_t RomRevision;
	uint8_t spare4[2];
	uint16_t FlashTypeRegister; // where the firmware keeps the FlashType code of its flash
	uint16_t spare6[4];
	uint8_t RevisionAtLeast; // nonzero: any ROM revision from RomRevision on
	uint8_t spare8;
	uint8_t HasOpcodeRegisters; // the firmware takes its flash opcodes and key from registers
	uint8_t spare10[3];
};

constexpr unsigned ControllerRowCount = 35;
extern const ControllerRow ControllerTable[ControllerRowCount];

// Rows whose identification block does not tell a model's variants apart.
constexpr int32_t RowTG100 = 15;
constexpr int32_t RowTK100 = 20;
constexpr int32_t RowTK900 = 21; // reached only through the probe of RowTK100
constexpr int32_t RowTL0B0 = 22;
constexpr int32_t RowTL5B0 = 23;
constexpr int32_t RowTM0B0 = 24;
constexpr int32_t RowTM5B0 = 25;
// Rows whose write-protect configuration byte always carries a plain level code, and the
// three of them whose boards wire the write-protect pin their own way.
constexpr int32_t FirstPlainLevelRow = 30;
constexpr int32_t LastPlainLevelRow = 33;
constexpr int32_t RowTP100 = 31; // no write-protect pin to drive
constexpr int32_t RowTQ100 = 32; // drives the pin by whole-register writes

} // namespace tevra
