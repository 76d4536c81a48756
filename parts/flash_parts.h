// The SPI NOR flash parts known here, as plain records of their datasheets: what a simulated
// board carries, and the one table of facts the tool names and sizes real parts by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tevra::sim {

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

// Status bit 7: SRWD or SPRL, as StatusLock says. Every part has it writable.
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
	// No known part answers these ids: a record kept for the library's table row it serves.
	bool modelOnly = false;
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

const std::vector<FlashPart> &FlashCatalog();
// Null when no part has that name.
const FlashPart *FindFlashPart(const std::string &name);
// The part's eraser with this opcode; null when the part does not decode it.
const FlashEraser *FindEraser(const FlashPart &part, uint8_t opcode);
// The largest unit any part known to exist (not model-only) erases with this addressed
// opcode: what a caller must assume it erases on a part it does not know. 0 when none has it.
uint32_t LargestKnownEraseUnit(uint8_t opcode);

// The part whose answer to 0x9F (after one continuation code), or else to another
// identification command, gives these bytes as the library reads them: a manufacturer id and
// one or two device ids, the second 0xFF for a one-id answer. Null when none does.
const FlashPart *FindFlashPartById(uint8_t manufacturerId, uint8_t deviceId1, uint8_t deviceId2);
// The part a default board carries: 512 KiB with 4 KiB sectors.
const FlashPart &DefaultFlashPart();

} // namespace tevra::sim
