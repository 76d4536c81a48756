// The flash jobs: each unit read, merged, compared and written through the path's calls.
#include "tools/tevra/flash_job.h"

#include <algorithm>
#include <cstdio>

#include "tools/tevra/cli.h"
#include "tools/tevra/progress.h"

namespace tevra::tool {

namespace {

constexpr uint8_t Erased = 0xFF;

uint64_t UnitStart(const FlashJob &job, uint64_t address)
{
	return address / job.unit * job.unit;
}

uint64_t UnitEnd(const FlashJob &job, uint64_t address)
{
	return std::min(UnitStart(job, address) + job.unit, job.end);
}

void ReadInto(const FlashJob &job, uint64_t first, uint64_t end, uint8_t *buffer)
{
	if (!job.path.read(uint32_t(first), buffer, uint32_t(end - first), job.device))
		throw DeviceError("reading the flash at " + RangeText(first, end) + " via " +
		                  job.path.name + " failed");
}

// One unit's job: the bytes it is to hold from `first` to `end`.
struct UnitWrite {
	uint64_t first;
	uint64_t end;
	std::vector<uint8_t> bytes;
};

bool AllErased(const std::vector<uint8_t> &bytes)
{
	return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == Erased; });
}

// Erasing alone leaves a whole unit of 0xFF without programming it.
bool Program(const FlashJob &job, const UnitWrite &write)
{
	bool wholeUnit =
	    write.first == UnitStart(job, write.first) && write.end - write.first == job.unit;
	if (wholeUnit && job.path.eraseUnit && AllErased(write.bytes))
		return job.path.eraseUnit(uint32_t(write.first), job.device);
	return job.path.write(uint32_t(write.first), write.bytes.data(),
	                      uint32_t(write.bytes.size()), job.device);
}

// A write job that stops says what the flash now holds: the image from `start` up to the unit
// that failed, and that unit erased or half written when its own write failed.
[[noreturn]] void FailJob(const std::string &failure, uint64_t start, const UnitWrite &failed,
                          bool duringWrite)
{
	std::string state;
	if (duringWrite)
		state = ": " + RangeText(failed.first, failed.end) +
		        " may now be erased or half written";
	if (failed.first > start)
		state += (duringWrite ? "; " : ": ") + RangeText(start, failed.first) +
		         " holds the image" +
		         (duringWrite ? "" : ", what follows its old contents");
	if (!duringWrite && failed.first <= start)
		state = ": nothing was written";
	else
		state += ". Write the image again";
	throw DeviceError(failure + state);
}

std::optional<Difference> VerifyWrites(const FlashJob &job, const std::vector<UnitWrite> &writes)
{
	uint64_t total = 0;
	for (const UnitWrite &write : writes)
		total += write.bytes.size();
	Progress progress("verify", total, job.progress);
	std::optional<Difference> first;
	for (const UnitWrite &write : writes) {
		std::vector<uint8_t> actual(write.bytes.size());
		ReadInto(job, write.first, write.end, actual.data());
		if (auto found = Compare(actual, write.bytes, uint32_t(write.first))) {
			if (!first)
				first = found;
			else
				first->merge(*found);
		}
		progress.advance(write.bytes.size());
	}
	progress.finish();
	return first;
}

} // namespace

std::string AddressText(uint64_t address)
{
	char text[24];
	std::snprintf(text, sizeof(text), "0x%06llX", (unsigned long long)address);
	return text;
}

std::string RangeText(uint64_t first, uint64_t end)
{
	return AddressText(first) + "-" + AddressText(end - 1);
}

std::vector<uint8_t> ReadFlash(const FlashJob &job, uint32_t offset, uint32_t length,
                               const char *label)
{
	std::vector<uint8_t> bytes(length);
	Progress progress(label, length, job.progress);
	const uint64_t end = uint64_t(offset) + length;
	for (uint64_t first = offset; first < end;) {
		uint64_t chunkEnd = std::min(UnitStart(job, first) + job.unit, end);
		ReadInto(job, first, chunkEnd, bytes.data() + (first - offset));
		progress.advance(chunkEnd - first);
		first = chunkEnd;
	}
	progress.finish();
	return bytes;
}

namespace {

// What one unit is to hold from the job, read from the flash where the job needs its bytes.
struct UnitPlan {
	UnitWrite write;
	bool partial;     // the image covers only part of the unit
	bool unchanged;   // the flash already holds what the write would program
	uint64_t outside; // bytes of the unit outside the image
};

UnitPlan PlanUnit(const FlashJob &job, uint64_t unit, uint32_t offset,
                  const std::vector<uint8_t> &image, const WriteOptions &options)
{
	const uint64_t unitEnd = UnitEnd(job, unit);
	const uint64_t imageFirst = std::max<uint64_t>(unit, offset);
	const uint64_t imageEnd = std::min<uint64_t>(unitEnd, offset + image.size());
	const auto from = image.begin() + std::ptrdiff_t(imageFirst - offset);
	const auto to = image.begin() + std::ptrdiff_t(imageEnd - offset);
	UnitPlan plan{{imageFirst, imageEnd, std::vector<uint8_t>(from, to)},
	              imageFirst > unit || imageEnd < unitEnd,
	              false,
	              (unitEnd - unit) - (imageEnd - imageFirst)};

	std::vector<uint8_t> current;
	if ((plan.partial && options.preserve) || options.skipUnchanged) {
		current.resize(unitEnd - unit);
		ReadInto(job, unit, unitEnd, current.data());
	}
	if (plan.partial && options.preserve) {
		plan.write = {unit, unitEnd, current};
		std::copy(from, to, plan.write.bytes.begin() + std::ptrdiff_t(imageFirst - unit));
	}
	plan.unchanged = options.skipUnchanged &&
	                 std::equal(plan.write.bytes.begin(), plan.write.bytes.end(),
	                            current.begin() + std::ptrdiff_t(plan.write.first - unit));
	return plan;
}

} // namespace

WriteReport WriteFlash(const FlashJob &job, uint32_t offset, const std::vector<uint8_t> &image,
                       const WriteOptions &options, const char *label)
{
	WriteReport report;
	std::vector<UnitWrite> written;
	const uint64_t end = uint64_t(offset) + image.size();
	const uint64_t start = options.preserve ? UnitStart(job, offset) : offset;
	Progress progress(label, image.size(), job.progress);
	for (uint64_t unit = UnitStart(job, offset); unit < end; unit += job.unit) {
		UnitPlan plan;
		try {
			plan = PlanUnit(job, unit, offset, image, options);
		} catch (const DeviceError &error) {
			FailJob(error.what(), start, {std::max<uint64_t>(unit, start), 0, {}},
			        false);
		}
		if (plan.unchanged) {
			++report.unitsUnchanged;
		} else {
			if (!Program(job, plan.write))
				FailJob("writing the flash at " +
				            RangeText(plan.write.first, plan.write.end) + " via " +
				            job.path.name + " failed",
				        start, plan.write, true);
			++report.unitsWritten;
			if (plan.partial && options.preserve)
				report.bytesPreserved += plan.outside;
			else if (plan.partial)
				report.bytesErasedOutside += plan.outside;
			written.push_back(std::move(plan.write));
		}
		progress.advance(std::min(UnitEnd(job, unit), end) -
		                 std::max<uint64_t>(unit, offset));
	}
	progress.finish();
	if (options.verify) {
		try {
			report.difference = VerifyWrites(job, written);
		} catch (const DeviceError &error) {
			throw DeviceError(std::string(error.what()) +
			                  ": the image was written but not verified");
		}
		report.verified = !report.difference;
	}
	return report;
}

} // namespace tevra::tool
