// The table of real SPI NOR flash parts, as plain records of their datasheets, with lookups by
// name, by identification answer and by erase opcode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parts/spi_nor_opcodes.h"

namespace tevra::parts {

// The page program buffer of most parts: a program wraps at its end.
constexpr uint32_t DefaultFlashPageSize = 256;

// How long an operation keeps the part busy, from its datasheet.
struct FlashTime {
	uint64_t typicalUs;
	uint64_t maximumUs;
};

// One erase command: the opcode, the aligned block it sets to 0xFF and its duration. A chip
// erase takes no address and clears the whole part.
struct FlashEraser {
	uint8_t opcode;
	uint32_t blockSize;
	FlashTime time;
	bool wholePart = false;
};

// Status register bits every part has: WIP and WEL read-only, bit 7 (SRWD or SPRL, as
// StatusLock says) writable. Bit 6 shows auto-address-increment mode on the byte-program parts.
constexpr uint8_t FlashStatusWip = 0x01; // a program, erase or status write is in progress
constexpr uint8_t FlashStatusWel = 0x02; // write enable latch
constexpr uint8_t FlashStatusAai = 0x40; // in auto-address-increment mode
constexpr uint8_t FlashStatusLockBit = 0x80;

// What status bit 7 does.
enum class StatusLock : uint8_t {
	// SRWD: with WP# low the status register ignores writes.
	WithWriteProtectPin,
	// SPRL: while set, a status write changes bit 7 alone (and not at all with WP# low), so
	// clearing the protection takes one write to clear it and another for the rest.
	UntilCleared,
};

// Every part has WIP in status bit 0 and WEL in bit 1. An empty identification answer means
// the part does not decode that command and leaves MISO high; answers repeat while clocked.
struct FlashPart {
	std::string name{};
	std::vector<uint8_t> jedecId{};     // 0x9F
	std::vector<uint8_t> shortId{};     // 0x15
	std::vector<uint8_t> addressedId{}; // 0x90 after three address bytes; address bit 0 swaps
	std::vector<uint8_t> signature{};   // 0xAB after three dummy bytes
	uint32_t size = 0;
	uint32_t pageSize = DefaultFlashPageSize;
	// 0x02 programs its first data byte only, and 0xAF programs in auto-address-increment mode.
	bool byteProgram = false;
	// 0x01 is accepted only right after 0x50, which stands in for the write enable.
	bool writeStatusNeedsEnable = false;
	// The block-protect bits of the status register. Protect value v > 0 guards the top
	// protectUnit << (v - 1) bytes, the whole part once that reaches its size; the bottom
	// ones instead while `bottomBit` is set.
	uint8_t protectBits = 0;
	uint32_t protectUnit = 0;
	uint8_t bottomBit = 0;
	StatusLock lock = StatusLock::WithWriteProtectPin;
	// A read-only status bit that reads 1 while WP# is high; 0 for none.
	uint8_t pinStatusBit = 0;
	uint8_t powerUpStatus = 0x00;
	FlashTime programTime{}; // one page, or one byte on a byte-program part
	FlashTime writeStatusTime{};
	std::vector<FlashEraser> erasers{};
};

// The status bits a status write sets: block protection, the bottom bit and bit 7.
uint8_t WritableStatusBits(const FlashPart &part);

// The bytes [first, end) that the block-protect bits of a status value guard on the part;
// first == end when they guard none.
struct ProtectedRange {
	uint32_t first = 0;
	uint32_t end = 0;
};
ProtectedRange ProtectedBytes(const FlashPart &part, uint8_t status);

// Typical and maximum times of the datasheets of these parts, and the erasers they share:
// what a record of a part of the same kind is built from.
namespace typical {
constexpr uint32_t KiB = 1024;
constexpr FlashTime PageProgramTime{1400, 5000};
constexpr FlashTime ByteProgramTime{14, 20};
constexpr FlashTime SectorEraseTime{60000, 120000};
constexpr FlashTime HalfBlockEraseTime{500000, 1000000};
constexpr FlashTime BlockEraseTime{1000000, 2000000};
constexpr FlashTime ByteProgramPartEraseTime{18000, 25000};
constexpr FlashTime StatusWriteTime{5000, 15000};
// A chip erase, from the smallest parts' to the largest's.
constexpr FlashTime ChipEraseTime{2000000, 6000000};

constexpr uint8_t OneProtectBit = 0x04;    // BP0
constexpr uint8_t TwoProtectBits = 0x0C;   // BP0-BP1
constexpr uint8_t ThreeProtectBits = 0x1C; // BP0-BP2
constexpr uint8_t FiveProtectBits = 0x7C;  // BP0-BP4

constexpr FlashEraser Sector{opcode::SectorErase, 4 * KiB, SectorEraseTime};
constexpr FlashEraser AlternateSector{opcode::AlternateSectorErase, 4 * KiB, SectorEraseTime};
constexpr FlashEraser Block32{opcode::BlockErase, 32 * KiB, HalfBlockEraseTime};
constexpr FlashEraser Block64{opcode::BlockErase, 64 * KiB, BlockEraseTime};
constexpr FlashEraser HalfBlock32{opcode::HalfBlockErase, 32 * KiB, HalfBlockEraseTime};
constexpr FlashEraser HalfBlock64{opcode::HalfBlockErase, 64 * KiB, BlockEraseTime};

// The erasers followed by the chip erases the part decodes (0x60 and 0xC7 on most), for a
// part of this size.
std::vector<FlashEraser> WithChipErases(std::vector<FlashEraser> erasers, uint32_t size,
                                        std::vector<uint8_t> chipOpcodes = {
                                            opcode::ChipErase, opcode::AlternateChipErase});
} // namespace typical

// The table of real parts: each record is a part that exists.
const std::vector<FlashPart> &FlashParts();
// Null when no part in the table has that name.
const FlashPart *FindFlashPart(const std::string &name);
// The part's eraser with this opcode; null when the part does not decode it.
const FlashEraser *FindEraser(const FlashPart &part, uint8_t opcode);
// The largest unit any real part erases with this addressed opcode: what a caller must
// assume it erases on a part it does not know. 0 when none has it.
uint32_t LargestKnownEraseUnit(uint8_t opcode);

// The bytes an identification answer leaves as the library reads it: one continuation code
// skipped, then the manufacturer id and one or two device ids, the second 0xFF for a one-id
// answer.
struct IdBytes {
	uint8_t manufacturerId;
	uint8_t deviceId1;
	uint8_t deviceId2;
	bool operator==(const IdBytes &) const = default;
};
constexpr uint8_t NoSecondDeviceId = 0xFF;
// What the part's answers give: its 0x9F answer (two device ids) first, then 0x15, 0x90 and
// 0xAB (one each), for the answers it has.
std::vector<IdBytes> IdBytesOf(const FlashPart &part);

// The real part whose 0x9F answer, or else another identification answer, gives these bytes.
// Null when none does.
const FlashPart *FindFlashPartById(uint8_t manufacturerId, uint8_t deviceId1, uint8_t deviceId2);

} // namespace tevra::parts
