// UnitStart, CallEnd and ReadRange: the calls a flash job sends.
#include "tools/tevra/jobs/flash_calls.h"

#include <algorithm>

#include "tools/tevra/cli/errors.h"
#include "tools/tevra/cli/progress.h"
#include "tools/tevra/jobs/address_text.h"
#include "tools/tevra/jobs/interrupts.h"

namespace tevra::tool {

namespace {

// The most one call from `first` moves: its path's budget, in whole units.
uint64_t CallStep(const FlashJob &job, uint64_t first)
{
	uint64_t step = std::max<uint64_t>(PathAt(job, first).callBytes, job.unit);
	return (step + job.unit - 1) / job.unit * job.unit;
}

void CheckInterrupt(const std::string &state)
{
	if (InterruptRequested())
		throw Interrupted("interrupted (Ctrl-C): " + state);
}

} // namespace

uint64_t UnitStart(const FlashJob &job, uint64_t address)
{
	return address / job.unit * job.unit;
}

uint64_t UnitEnd(const FlashJob &job, uint64_t address)
{
	return std::min(UnitStart(job, address) + job.unit, job.end);
}

uint64_t CallEnd(const FlashJob &job, uint64_t first, uint64_t end)
{
	const uint64_t step = CallStep(job, first);
	uint64_t callEnd = std::min((first / step + 1) * step, end);
	if (job.upper && first < job.split)
		callEnd = std::min(callEnd, job.split);
	return callEnd;
}

void ReadRange(const FlashJob &job, uint64_t first, uint64_t end, uint8_t *buffer,
               Progress &progress, const std::string &stopState)
{
	for (uint64_t at = first; at < end;) {
		CheckInterrupt(stopState);
		const uint64_t callEnd = CallEnd(job, at, end);
		const FlashPath &path = PathAt(job, at);
		if (!path.read(uint32_t(at), buffer + (at - first), uint32_t(callEnd - at),
		               job.device))
			throw DeviceError("reading the flash at " + RangeText(at, callEnd) +
			                  " via " + path.name + " failed");
		progress.advance(callEnd - at);
		at = callEnd;
	}
}

} // namespace tevra::tool
