// Flash jobs over one path: read, write with preserve/skip/verify, compare; what they cost.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tevra/jobs/flash_difference.h"
#include "tools/tevra/jobs/flash_path.h"

namespace tevra::sim {
class Camera;
} // namespace tevra::sim
namespace tevra::parts {
struct FlashPart;
} // namespace tevra::parts

namespace tevra::tool {

// The camera's own time and the requests sent to it since the meter was made: the
// simulator's virtual clock and count, or wall time on a real camera, whose requests the
// tool does not see.
class CameraMeter
{
public:
	explicit CameraMeter(sim::Camera *camera);
	double seconds() const;
	std::optional<uint64_t> requests() const;
	// True when seconds() is wall time, which any thread may read.
	bool wallClock() const { return !camera_; }

private:
	sim::Camera *camera_;
	uint64_t startUs_ = 0;
	uint64_t startRequests_ = 0;
	std::chrono::steady_clock::time_point start_;
};

// "44,160 requests, 71.6 s of camera time", or only the time where requests are not counted.
std::string CostText(const CameraMeter &meter);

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

// A flash address as the messages write it, 0x and six hex digits, and a range [first, end).
std::string AddressText(uint64_t address);
std::string RangeText(uint64_t first, uint64_t end);

// Reads [offset, offset + length); throws DeviceError naming the first address that failed,
// and Interrupted after Ctrl-C.
std::vector<uint8_t> ReadFlash(const FlashJob &job, uint32_t offset, uint32_t length,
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
WriteReport WriteFlash(const FlashJob &job, uint32_t offset, const std::vector<uint8_t> &image,
                       const WriteOptions &options, const char *label);

// Ctrl-C while a job runs: the first press asks it to stop before its next call, a second
// stops the tool at once (exit 130, with `json` the one object on stdout), removing the file
// given to OnSecondInterrupt. Once a stopped job has ended, further presses are ignored to the
// end of the run, which reports and exits 130.
class InterruptScope
{
public:
	explicit InterruptScope(bool json);
	~InterruptScope();
	InterruptScope(const InterruptScope &) = delete;
	InterruptScope &operator=(const InterruptScope &) = delete;
};
bool InterruptRequested();
// The unfinished file a second Ctrl-C removes (empty: none).
void OnSecondInterrupt(const std::string &partialFile);

} // namespace tevra::tool
