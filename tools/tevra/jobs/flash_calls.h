// How a flash job's range goes to the camera: erase units, and calls of whole units.
#pragma once

#include <cstdint>
#include <string>

#include "tools/tevra/jobs/flash_job.h"

namespace tevra::tool {

class Progress;

// The first byte of the unit that holds `address`, and one past its last (at most job.end).
uint64_t UnitStart(const FlashJob &job, uint64_t address);
uint64_t UnitEnd(const FlashJob &job, uint64_t address);

// The end of the call that begins at `first`: the next boundary of its path's call size in
// whole units, the split between the paths, or `end`.
uint64_t CallEnd(const FlashJob &job, uint64_t first, uint64_t end);

// Reads [first, end) in calls of at most the path's call size, stopping between calls after
// Ctrl-C with Interrupted that says `stopState`; a call that fails throws DeviceError naming
// its range.
void ReadRange(const FlashJob &job, uint64_t first, uint64_t end, uint8_t *buffer,
               Progress &progress, const std::string &stopState);

} // namespace tevra::tool
