// Flash jobs over one path: read, and write with preserve/skip/verify.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tevra/jobs/flash_difference.h"
#include "tools/tevra/jobs/flash_path.h"

namespace tevra::parts {
struct FlashPart;
} // namespace tevra::parts

namespace tevra::tool {

class CameraMeter;

// What a flash job works on: its path and camera, its units and what it knows of the flash.
struct FlashJob {
	const FlashPath &path; // the path of the bytes below `split`
	void *device;
	uint32_t unit; // erase unit: a call covers whole units
	uint64_t end;  // one past the last byte of the flash, or of the path's reach
	bool progress; // draw progress bars
	const CameraMeter *meter = nullptr;
	// The flash's type is programmed without an erase: programming only clears bits.
	bool programsWithoutErase = false;
	unsigned flashType = 0;
	// The part's record, for the bytes its status bits guard; null when it is not known.
	const parts::FlashPart *part = nullptr;
	// The path of the bytes from `split` on, where a range is split at the first path's
	// reach; null when one path serves the whole job.
	const FlashPath *upper = nullptr;
	uint64_t split = 0;
};

// The path that moves the byte at `address`.
const FlashPath &PathAt(const FlashJob &job, uint64_t address);

// Reads [offset, offset + length); throws DeviceError naming the first address that failed,
// and Interrupted after Ctrl-C.
std::vector<uint8_t> RunReadJob(const FlashJob &job, uint32_t offset, uint32_t length,
                                const char *label);

struct WriteOptions {
	bool preserve = true;       // write back what the units hold outside the image
	bool skipUnchanged = false; // read every unit first and leave those that hold their bytes
	bool verify = false;
	// Puts back the block protection the write lifted, once its calls are done.
	bool restoreProtection = false;
	const char *verb = "write"; // what the job is called in its messages: write, erase
};

struct WriteReport {
	unsigned unitsWritten = 0;
	unsigned unitsUnchanged = 0;
	uint64_t bytesPreserved = 0;     // outside the image, written back
	uint64_t bytesErasedOutside = 0; // outside the image, erased with --no-preserve
	bool verified = false;
	std::optional<Difference> difference; // the verify's finding
	// The status register's protection bits as they were before the write cleared them.
	std::optional<uint8_t> protectionCleared;
	// Whether those bits were put back (--restore-protection); nothing when not asked.
	std::optional<bool> protectionRestored;
};

// Writes `image` at `offset`: each run of units that must change with one call per
// path.callBytes, their old contents read only where the job needs them (a unit partly
// outside the image, --skip-unchanged, a flash programmed without an erase). On a flash
// programmed without an erase, a unit whose new bytes need a bit set that is 0 now refuses
// the whole job before anything is sent. A call that fails throws DeviceError saying what
// the flash now holds, Ctrl-C throws Interrupted the same way at the next call; a verify that
// finds a difference reports it.
WriteReport RunWriteJob(const FlashJob &job, uint32_t offset, const std::vector<uint8_t> &image,
                        const WriteOptions &options, const char *label);

} // namespace tevra::tool
