// Where the flash differs from what it should hold: the first byte, the count, the first ranges.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tevra::tool {

class JsonObject;

// Bytes [first, last] that all differ, with a matching byte before and after.
struct DifferingRange {
	uint64_t first;
	uint64_t last;
};

struct Difference {
	uint32_t address = 0; // the first differing byte
	uint8_t flash = 0;
	uint8_t expected = 0;
	uint64_t count = 0;                 // differing bytes in all
	uint64_t rangeCount = 0;            // differing ranges in all
	std::vector<DifferingRange> ranges; // the first MaxListedRanges of them, in address order
	uint64_t lastAddress = 0;           // the last differing byte

	static constexpr size_t MaxListedRanges = 8;

	// Adds the findings of a later stretch of the flash, past everything already compared.
	void merge(const Difference &later);
	// "first difference at 0x000123: the flash holds 0x40, 0x54 was expected (2 bytes differ,
	// in 1 range: 0x000123-0x000124)"
	std::string text() const;
};

// Where `actual` (read at `base`) differs from `expected`; nothing when it does not.
std::optional<Difference> Compare(const std::vector<uint8_t> &actual,
                                  const std::vector<uint8_t> &expected, uint32_t base);

// firstDifference (null when none), differences, differingRanges ([{first, last}, ...], the
// first ones) and differingRangeCount.
void AddDifference(JsonObject &json, const std::optional<Difference> &difference);

} // namespace tevra::tool
