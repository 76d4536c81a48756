// HeldState, Refusal and ProtectionLeft: the words of a write job that did not finish.
#include "tools/tevra/jobs/write_messages.h"

#include <cstdio>
#include <optional>

#include "parts/flash_parts.h"
#include "tools/tevra/jobs/address_text.h"
#include "tools/tevra/jobs/flash_path.h"

namespace tevra::tool {

namespace {

// Ranges a refusal lists before it gives only their count.
constexpr size_t RangesShown = 3;

} // namespace

// Assumes the calls ran in address order, so everything from start up to stopped.first is done.
// With failed set, the stopped call's own range is reported first, since its contents are
// uncertain; without it, that call never ran.
std::string HeldState(uint64_t start, const WriteCall &stopped, bool failed, const char *verb)
{
	const std::string done = std::string(verb) == "erase" ? " is erased" : " holds the image";
	std::string state;
	if (failed)
		state =
		    RangeText(stopped.first, stopped.end) + " may now be erased or half written";
	// For start 0x1000 and a call stopped at 0x3000, this names 0x1000 to 0x3000 as done. When the
	// very first call stopped, that range is empty and is left out.
	if (stopped.first > start)
		state += (failed ? "; " : "") + RangeText(start, stopped.first) + done +
		         (failed ? "" : ", what follows its old contents");
	// The state text is still empty here, so this returns before the advice to repeat the job is
	// added.
	if (!failed && stopped.first <= start)
		return "nothing was written";
	return state + ". " +
	       (std::string(verb) == "erase" ? "Erase the range" : "Write the image") + " again";
}

std::string Refusal(const FlashJob &job, const WritePlan &plan, const WriteOptions &options)
{
	std::string ranges;
	for (size_t i = 0; i < plan.blocked.size() && i < RangesShown; ++i)
		ranges +=
		    (i ? ", " : "") + RangeText(plan.blocked[i].first, plan.blocked[i].second);
	// With five blocked ranges, three are listed and this adds "and 2 more".
	if (plan.blocked.size() > RangesShown)
		ranges += " and " + std::to_string(plan.blocked.size() - RangesShown) + " more";
	const bool erase = std::string(options.verb) == "erase";
	char why[128];
	if (erase)
		std::snprintf(why, sizeof(why), "at %s the flash holds 0x%02X",
		              AddressText(plan.blockedAt).c_str(), plan.blockedOld);
	else
		std::snprintf(why, sizeof(why),
		              "at %s the flash holds 0x%02X, and 0x%02X needs bits it has at 0",
		              AddressText(plan.blockedAt).c_str(), plan.blockedOld,
		              plan.blockedNew);
	return "refused: flash type " + std::to_string(job.flashType) +
	       " is programmed without an erase, so " +
	       (erase ? "nothing sets its bits back to 1, and " + ranges + " is not blank ("
	              : "a write can only clear bits, and " + ranges + " cannot take the image (") +
	       why + "); nothing was sent";
}

std::string ProtectionLeft(const FlashJob &job, const WriteCall &call)
{
	if (!job.part)
		return "";
	// Asks the device again after the failed call; when no status comes back there is no text,
	// rather than a second error.
	const std::optional<uint8_t> status = ReadFlashStatus(job.device);
	if (!status)
		return "";
	const parts::ProtectedRange guarded = parts::ProtectedBytes(*job.part, *status);
	// Both ranges exclude their end, so ones that merely touch do not overlap: a guard ending at
	// 0x2000 does not explain a failed call that starts at 0x2000.
	if (guarded.first >= call.end || guarded.end <= call.first)
		return "";
	char text[32];
	std::snprintf(text, sizeof(text), "0x%02X", unsigned(*status));
	return std::string("the flash's block protection stayed set, status ") + text + " guards " +
	       RangeText(guarded.first, guarded.end) +
	       (guarded.first == 0 && guarded.end == job.part->size ? " (the whole part)" : "") +
	       "; ";
}

} // namespace tevra::tool
