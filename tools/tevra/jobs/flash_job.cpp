// The flash jobs: a read in calls, and a write planned from what the flash holds, its runs of
// units written in few calls and read back.
#include "tools/tevra/jobs/flash_job.h"

#include <optional>

#include "parts/flash_parts.h"
#include "tools/tevra/cli/errors.h"
#include "files/hex_text.h"
#include "tools/tevra/cli/progress.h"
#include "tools/tevra/jobs/address_text.h"
#include "tools/tevra/jobs/flash_calls.h"
#include "tools/tevra/jobs/flash_protection.h"
#include "tools/tevra/jobs/interrupts.h"
#include "tools/tevra/jobs/write_messages.h"
#include "tools/tevra/jobs/write_plan.h"

namespace tevra::tool {

namespace {

bool Run(const FlashJob &job, const WriteCall &call, const WritePlan &plan,
         std::vector<uint8_t> &bytes)
{
	const FlashPath &path = PathAt(job, call.first);
	if (call.eraseOnly)
		return path.eraseUnit(uint32_t(call.first), job.device);
	bytes.resize(call.end - call.first);
	plan.fill(call.first, call.end, bytes.data());
	return path.write(uint32_t(call.first), bytes.data(), uint32_t(bytes.size()), job.device);
}

// What a job stopped in its read-back leaves: the image written, or the range erased.
std::string NotVerified(const char *verb)
{
	return std::string(verb) == "erase" ? "the range was erased but not checked blank"
	                                    : "the image was written but not verified";
}

std::optional<Difference> Verify(const FlashJob &job, const std::vector<WriteCall> &calls,
                                 const WritePlan &plan, const char *verb)
{
	uint64_t total = 0;
	for (const WriteCall &call : calls)
		total += call.end - call.first;
	Progress progress("verify", total, job.progress, job.meter);
	std::optional<Difference> first;
	std::vector<uint8_t> actual, expected;
	for (const WriteCall &call : calls) {
		actual.resize(call.end - call.first);
		expected.resize(call.end - call.first);
		ReadRange(job, call.first, call.end, actual.data(), progress, NotVerified(verb));
		plan.fill(call.first, call.end, expected.data());
		if (auto found = Compare(actual, expected, uint32_t(call.first))) {
			if (!first)
				first = found;
			else
				first->merge(*found);
		}
	}
	progress.finish();
	return first;
}

// Puts back the protection bits a write cleared; true when the status shows them again.
bool RestoreProtection(const FlashJob &job, uint8_t cleared)
{
	const uint8_t bits = ProtectionBitsOf(job.part);
	const std::optional<uint8_t> now = ReadFlashStatus(job.device);
	if (!now)
		return false;
	const uint8_t wanted = uint8_t((*now & ~bits) | cleared);
	const std::optional<uint8_t> after = WriteFlashStatus(job.device, job.part, wanted);
	return after && (*after & bits) == cleared;
}

// A write that stopped with protection lifted puts it back when asked, and says so.
std::string RestoreAfterStop(const FlashJob &job, const WriteOptions &options,
                             const std::optional<uint8_t> &before)
{
	const uint8_t bits = ProtectionBitsOf(job.part);
	if (!options.restoreProtection || !before || !(*before & bits))
		return "";
	const std::optional<uint8_t> now = ReadFlashStatus(job.device);
	if (now && (*now & bits) == (*before & bits))
		return "";
	return RestoreProtection(job, uint8_t(*before & bits))
	           ? "; block protection " + files::Hex(*before & bits, 2) + " was put back"
	           : "; block protection " + files::Hex(*before & bits, 2) +
	                 " could not be put back";
}

} // namespace

const FlashPath &PathAt(const FlashJob &job, uint64_t address)
{
	return job.upper && address >= job.split ? *job.upper : job.path;
}

std::vector<uint8_t> RunReadJob(const FlashJob &job, uint32_t offset, uint32_t length,
                                const char *label)
{
	std::vector<uint8_t> bytes(length);
	Progress progress(label, length, job.progress, job.meter);
	ReadRange(job, offset, uint64_t(offset) + length, bytes.data(), progress,
	          "the flash was not changed");
	progress.finish();
	return bytes;
}

WriteReport RunWriteJob(const FlashJob &job, uint32_t offset, const std::vector<uint8_t> &image,
                        const WriteOptions &options, const char *label)
{
	WriteReport report;
	WritePlan plan(job, offset, image, options);
	{
		Progress progress("read", plan.oldBytes(), job.progress, job.meter);
		try {
			plan.readOld(progress);
		} catch (const Interrupted &) {
			throw;
		} catch (const DeviceError &error) {
			throw DeviceError(std::string(error.what()) + ": nothing was written");
		}
	}
	if (!plan.blocked.empty())
		throw DeviceError(Refusal(job, plan, options));

	std::vector<WriteCall> calls = PlanCalls(job, plan.units(), plan);
	for (const WriteUnit &unit : plan.units()) {
		if (unit.unchanged) {
			++report.unitsUnchanged;
			continue;
		}
		++report.unitsWritten;
		const uint64_t outside =
		    (unit.end - unit.start) - (unit.imageEnd - unit.imageFirst);
		if (unit.partial && options.preserve)
			report.bytesPreserved += outside;
		else if (unit.partial)
			report.bytesErasedOutside += outside;
	}

	std::optional<uint8_t> protectionBefore;
	if (!calls.empty())
		protectionBefore = ReadFlashStatus(job.device);
	const uint64_t start = options.preserve ? UnitStart(job, offset) : offset;
	uint64_t total = 0;
	for (const WriteCall &call : calls)
		total += call.end - call.first;
	Progress progress(label, total, job.progress, job.meter);
	std::vector<uint8_t> bytes;
	try {
		for (const WriteCall &call : calls) {
			if (InterruptRequested())
				throw Interrupted("interrupted (Ctrl-C): " +
				                  HeldState(start, call, false, options.verb));
			if (!Run(job, call, plan, bytes))
				throw DeviceError(
				    std::string(options.verb == std::string("erase") ? "erasing"
				                                                     : "writing") +
				    " the flash at " + RangeText(call.first, call.end) + " via " +
				    PathAt(job, call.first).name +
				    " failed: " + ProtectionLeft(job, call) +
				    HeldState(start, call, true, options.verb));
			progress.advance(call.end - call.first);
		}
	} catch (const Interrupted &stop) {
		throw Interrupted(stop.what() + RestoreAfterStop(job, options, protectionBefore));
	} catch (const DeviceError &error) {
		throw DeviceError(error.what() + RestoreAfterStop(job, options, protectionBefore));
	}
	progress.finish();
	const uint8_t protection = ProtectionBitsOf(job.part);
	if (protectionBefore && (*protectionBefore & protection)) {
		std::optional<uint8_t> after = ReadFlashStatus(job.device);
		if (after && !(*after & protection))
			report.protectionCleared = uint8_t(*protectionBefore & protection);
	}
	if (report.protectionCleared && options.restoreProtection)
		report.protectionRestored = RestoreProtection(job, *report.protectionCleared);
	if (options.verify) {
		try {
			report.difference = Verify(job, calls, plan, options.verb);
		} catch (const Interrupted &) {
			throw;
		} catch (const DeviceError &error) {
			throw DeviceError(std::string(error.what()) + ": " +
			                  NotVerified(options.verb));
		}
		report.verified = !report.difference;
	}
	return report;
}

} // namespace tevra::tool
