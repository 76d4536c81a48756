// Flash jobs unit by unit over one path: read, write with preserve/skip/verify, compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tevra/flash_difference.h"
#include "tools/tevra/flash_path.h"

namespace tevra::tool {

struct FlashJob {
	const FlashPath &path;
	void *device;
	uint32_t unit; // erase unit: the chunk of every call
	uint64_t end;  // one past the last byte of the flash, or of the path's reach
	bool progress; // draw progress bars
};

// A flash address as the messages write it, 0x and six hex digits, and a range [first, end).
std::string AddressText(uint64_t address);
std::string RangeText(uint64_t first, uint64_t end);

// Reads [offset, offset + length); throws DeviceError naming the first address that failed.
std::vector<uint8_t> ReadFlash(const FlashJob &job, uint32_t offset, uint32_t length,
                               const char *label);

struct WriteOptions {
	bool preserve = true;       // write back what the units hold outside the image
	bool skipUnchanged = false; // leave units that already hold their bytes alone
	bool verify = false;
};

struct WriteReport {
	unsigned unitsWritten = 0;
	unsigned unitsUnchanged = 0;
	uint64_t bytesPreserved = 0;     // outside the image, written back
	uint64_t bytesErasedOutside = 0; // outside the image, erased with --no-preserve
	bool verified = false;
	std::optional<Difference> difference; // the verify's finding
};

// Writes `image` at `offset`, one erase unit per call. A unit that fails throws DeviceError
// saying what the flash now holds; a verify that finds a difference reports it.
WriteReport WriteFlash(const FlashJob &job, uint32_t offset, const std::vector<uint8_t> &image,
                       const WriteOptions &options, const char *label);

} // namespace tevra::tool
