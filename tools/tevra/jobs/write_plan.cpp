// WritePlan and PlanCalls: which units a write reads, keeps and programs, in which calls.
#include "tools/tevra/jobs/write_plan.h"

#include <algorithm>

#include "tools/tevra/jobs/flash_calls.h"

namespace tevra::tool {

namespace {

// Splits a write into erase units, compares them with the flash where needed, and turns the units
// that must change into calls. The constructor sets each unit's ranges, readOld fetches old
// contents in batches and passes each unit to settle, and PlanCalls takes its bytes from fill.
// When any unit needs its old contents, readOld has to run before PlanCalls: until then no unit
// counts as unchanged and bytes to be kept read as 0xFF. The plan holds references to the job,
// image and options, which must outlive it.
constexpr uint8_t Erased = 0xFF;

bool AllErased(const uint8_t *bytes, size_t count)
{
	return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == Erased; });
}

} // namespace

WritePlan::WritePlan(const FlashJob &job, uint32_t offset, const std::vector<uint8_t> &image,
                     const WriteOptions &options)
    : job_(job), offset_(offset), image_(image), options_(options)
{
	// Widened before adding, so an image that ends at or past 4 GiB does not wrap to a small end.
	const uint64_t end = uint64_t(offset) + image.size();
	for (uint64_t start = UnitStart(job, offset); start < end; start += job.unit) {
		WriteUnit unit;
		unit.start = start;
		unit.end = UnitEnd(job, start);
		// For a unit from 0x1000 to 0x2000 and an image from 0x1800 to 0x2800, the image's part is
		// 0x1800 to 0x2000 and the unit is partial.
		unit.imageFirst = std::max<uint64_t>(start, offset);
		unit.imageEnd = std::min(unit.end, end);
		unit.partial = unit.imageFirst > start || unit.imageEnd < unit.end;
		unit.readOld = (unit.partial && options.preserve) || options.skipUnchanged ||
		               job.programsWithoutErase;
		unit.unchanged = false;
		const bool whole = !unit.partial || options.preserve;
		unit.first = whole ? unit.start : unit.imageFirst;
		unit.last = whole ? unit.end : unit.imageEnd;
		units_.push_back(unit);
	}
}

uint64_t WritePlan::oldBytes() const
{
	uint64_t total = 0;
	for (const WriteUnit &unit : units_)
		total += unit.readOld ? unit.end - unit.start : 0;
	return total;
}

void WritePlan::readOld(Progress &progress)
{
	std::vector<uint8_t> old;
	for (size_t i = 0; i < units_.size();) {
		if (!units_[i].readOld) {
			++i;
			continue;
		}
		// The run grows while units touch, need reading and fit one call from its start; j == i
		// skips the look at a previous unit.
		size_t j = i;
		while (j < units_.size() && units_[j].readOld &&
		       (j == i || units_[j].start == units_[j - 1].end) &&
		       units_[j].end <= CallEnd(job_, units_[i].start, units_.back().end))
			++j;
		const uint64_t first = units_[i].start, end = units_[j - 1].end;
		old.resize(end - first);
		ReadRange(job_, first, end, old.data(), progress, "the flash was not changed");
		for (size_t k = i; k < j; ++k)
			settle(units_[k], old.data() + (units_[k].start - first));
		i = j;
	}
}

void WritePlan::fill(uint64_t first, uint64_t end, uint8_t *out) const
{
	const uint64_t imageEnd = offset_ + image_.size();
	for (uint64_t at = first; at < end; ++at) {
		if (at >= offset_ && at < imageEnd)
			out[at - first] = image_[at - offset_];
		else
			out[at - first] = keptByte(at);
	}
}

void WritePlan::settle(WriteUnit &unit, const uint8_t *old)
{
	// Stored first, because fill below takes the bytes outside the image from kept_.
	if (unit.partial && options_.preserve)
		kept_.push_back(
		    {unit.start, std::vector<uint8_t>(old, old + (unit.end - unit.start))});
	std::vector<uint8_t> wanted(unit.last - unit.first);
	fill(unit.first, unit.last, wanted.data());
	const uint8_t *now = old + (unit.first - unit.start);
	unit.unchanged = std::equal(wanted.begin(), wanted.end(), now);
	if (unit.unchanged || !job_.programsWithoutErase)
		return;
	// Programming only clears bits: every byte must keep its 0s.
	for (size_t i = 0; i < wanted.size(); ++i) {
		// Old 0xF0 can become 0x30, since the AND gives 0x30; old 0x30 cannot become 0xF0, since
		// the AND gives 0x30 again.
		if ((now[i] & wanted[i]) == wanted[i])
			continue;
		if (blocked.empty()) {
			blockedAt = unit.first + i;
			blockedOld = now[i];
			blockedNew = wanted[i];
		}
		if (!blocked.empty() && blocked.back().second == unit.start)
			blocked.back().second = unit.end;
		else
			blocked.push_back({unit.start, unit.end});
		// One such byte blocks the whole unit, so the unit is listed once.
		return;
	}
}

uint8_t WritePlan::keptByte(uint64_t at) const
{
	for (const auto &[start, bytes] : kept_)
		if (at >= start && at < start + bytes.size())
			return bytes[at - start];
	return Erased;
}

std::vector<WriteCall> PlanCalls(const FlashJob &job, std::vector<WriteUnit> &units,
                                 const WritePlan &plan)
{
	std::vector<WriteCall> calls;
	std::vector<uint8_t> bytes;
	for (const WriteUnit &unit : units) {
		if (unit.unchanged)
			continue;
		bytes.resize(unit.last - unit.first);
		plan.fill(unit.first, unit.last, bytes.data());
		// Erasing alone leaves a whole unit of 0xFF without programming it.
		const bool eraseOnly =
		    PathAt(job, unit.first).eraseUnit && unit.first == unit.start &&
		    unit.last - unit.first == job.unit && AllErased(bytes.data(), bytes.size());
		// A skipped unchanged unit leaves a gap, so the calls on either side stay separate; an
		// erase-only call covers exactly one unit.
		const bool joins = !calls.empty() && !eraseOnly && !calls.back().eraseOnly &&
		                   calls.back().end == unit.first &&
		                   CallEnd(job, calls.back().first, UINT64_MAX) >= unit.last;
		if (joins)
			calls.back().end = unit.last;
		else
			calls.push_back({unit.first, unit.last, eraseOnly});
	}
	return calls;
}

} // namespace tevra::tool
