// What a write job says when it stops, is refused or fails: what the flash holds then.
#pragma once

#include <cstdint>
#include <string>

#include "tools/tevra/jobs/flash_job.h"
#include "tools/tevra/jobs/write_plan.h"

namespace tevra::tool {

// What a write job that stops leaves: the image from `start` up to the call that did not
// run or failed, and that call's range erased or half written when it failed.
std::string HeldState(uint64_t start, const WriteCall &stopped, bool failed, const char *verb);

// Why a flash programmed without an erase cannot take the plan's blocked units.
std::string Refusal(const FlashJob &job, const WritePlan &plan, const WriteOptions &options);

// Why a call that changes the flash failed, where the status register tells: block protection
// that the library's unprotect did not lift still guards the call's range. Empty otherwise;
// else it ends in "; ".
std::string ProtectionLeft(const FlashJob &job, const WriteCall &call);

} // namespace tevra::tool
