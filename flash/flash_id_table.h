// FlashType codes and the FlashIdTable that maps identification bytes to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flash/flash_opcodes.h"

namespace tevra {

// Classifies the fitted flash: it decides how the flash is unprotected, erased and programmed.
using FlashType = uint8_t;

constexpr FlashType FlashTypeUnknown = 0;
constexpr FlashType FlashTypePaged = 1;          // sector erase 0x20, programmed page by page
constexpr FlashType FlashTypeBlockErase = 2;     // erased with 0xD8
constexpr FlashType FlashTypeAutoIncrement = 3;  // 0x50 before 0x01, programmed with 0xAF
constexpr FlashType FlashTypeNoErase1F = 4;      // no erase command is sent to it
constexpr FlashType FlashTypeSectorEraseEF = 7;  // sector erase 0x20
constexpr FlashType FlashTypeAlternateErase = 8; // sector erase 0xD7
constexpr FlashType FlashTypeNoErase8C = 12;     // no erase command is sent to it
constexpr FlashType FlashTypeSectorEraseC8 = 13; // sector erase 0x20
// Codes that only the firmware's own flash-type byte carries.
constexpr FlashType FlashTypeNoEraseNeeded = 10; // erasing is reported done without a command
constexpr FlashType FlashTypeUnreadable = 0xFF;  // the firmware's byte could not be read

// Block protection and bit 7 (SRWD or SPRL): every status bit a clearing write clears.
constexpr uint8_t FlashProtectionBits = 0xFC;

struct FlashIdRow {
	uint8_t manufacturerId;
	uint8_t deviceId1;
	uint8_t deviceId2;
	FlashType type;
	// The part's page program buffer: a page program wraps at its end.
	uint32_t pageSize = FlashPageSize;
	// Status bits that, still set after the status register was written with 0x00, show
	// the part protected; the read-only bits some parts report are left out.
	uint8_t protectionBits = FlashProtectionBits;
};

constexpr size_t FlashIdTableRows = 16;
// Row 0 is never compared: its type is the answer when no other row matches.
constexpr size_t FlashIdFirstRow = 1;
// In the two device id columns this value matches any byte.
constexpr uint8_t FlashIdAnyDevice = 0xFF;

extern const FlashIdRow FlashIdTable[FlashIdTableRows];

} // namespace tevra
