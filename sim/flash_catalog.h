// The SPI NOR flash parts a simulated board can carry, as plain records of their datasheets.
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

// One erase command: the opcode, the aligned block it sets to 0xFF and its duration.
struct FlashEraser {
	uint8_t opcode;
	uint32_t blockSize;
	FlashTime time;
};

// Every part has WIP in status bit 0, WEL in bit 1 and SRWD in bit 7 (writable, and locks the
// status register while WP# is low). An empty identification answer means the part does
// not decode that command and leaves MISO high; answers repeat while clocked.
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
	// 0x01 is accepted only right after 0x50.
	bool writeStatusNeedsEnable = false;
	// The block-protect bits of the status register. Protect value v > 0 guards the top
	// protectUnit << (v - 1) bytes, the whole part once that reaches its size.
	uint8_t protectBits = 0;
	uint32_t protectUnit = 0;
	uint8_t powerUpStatus = 0x00;
	FlashTime programTime{}; // one page, or one byte on a byte-program part
	FlashTime writeStatusTime{};
	std::vector<FlashEraser> erasers{};
};

const std::vector<FlashPart> &FlashCatalog();
// Null when no part has that name.
const FlashPart *FindFlashPart(const std::string &name);
// The part a default board carries: 512 KiB with 4 KiB sectors.
const FlashPart &DefaultFlashPart();

} // namespace tevra::sim
