// The plan of a write job: its erase units, what they hold now where that matters, and the
// calls that program them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tools/tevra/jobs/flash_job.h"

namespace tevra::tool {

class Progress;

// One erase unit of a write job.
struct WriteUnit {
	uint64_t start;      // the unit's first byte
	uint64_t end;        // one past its last
	uint64_t imageFirst; // the part of it the image covers
	uint64_t imageEnd;
	bool partial;   // the image covers part of it only
	bool readOld;   // its old contents are needed
	bool unchanged; // it already holds what the write would program
	// The bytes a call programs in it: the whole unit, or only the image's part of it when
	// the rest may be erased.
	uint64_t first;
	uint64_t last;
};

// The plan of a write job: its units, the old contents of those partly outside the image, and
// what each call is to program.
class WritePlan
{
public:
	WritePlan(const FlashJob &job, uint32_t offset, const std::vector<uint8_t> &image,
	          const WriteOptions &options);

	std::vector<WriteUnit> &units() { return units_; }
	// The bytes readOld reads.
	uint64_t oldBytes() const;

	// Reads the old contents where they are needed, in as few calls as the runs of such units
	// allow, and settles which units are unchanged and which cannot be programmed.
	void readOld(Progress &progress);

	// The bytes to program in [first, end), which lies within the job's units.
	void fill(uint64_t first, uint64_t end, uint8_t *out) const;

	// Units that cannot be programmed, as merged ranges, and the first byte that shows why.
	std::vector<std::pair<uint64_t, uint64_t>> blocked;
	uint64_t blockedAt = 0;
	uint8_t blockedOld = 0, blockedNew = 0;

private:
	void settle(WriteUnit &unit, const uint8_t *old);
	uint8_t keptByte(uint64_t at) const;

	const FlashJob &job_;
	uint64_t offset_;
	const std::vector<uint8_t> &image_;
	const WriteOptions &options_;
	std::vector<WriteUnit> units_;
	// What the units partly outside the image hold, to be written back: the first and last.
	std::vector<std::pair<uint64_t, std::vector<uint8_t>>> kept_;
};

// A call of the write phase: the range it programs, or a unit it only erases.
struct WriteCall {
	uint64_t first;
	uint64_t end;
	bool eraseOnly;
};

// The calls of the write phase over the plan's units that must change: runs of them joined up
// to the path's call size, and whole units of 0xFF erased alone where the path can.
std::vector<WriteCall> PlanCalls(const FlashJob &job, std::vector<WriteUnit> &units,
                                 const WritePlan &plan);

} // namespace tevra::tool
