// Compare and the differences' text and JSON, as verify and the erase check report them.
#include "tools/tevra/jobs/flash_difference.h"

#include <cstdio>

#include "tools/tevra/cli/json.h"

namespace tevra::tool {

namespace {

constexpr uint8_t Erased = 0xFF;

std::string Address(uint64_t address)
{
	char text[24];
	std::snprintf(text, sizeof(text), "0x%06llX", (unsigned long long)address);
	return text;
}

// A range found, joined to the last one when it carries straight on from it.
bool Continues(const Difference &difference, uint64_t address)
{
	return difference.rangeCount && difference.lastAddress + 1 == address;
}

void AddRange(Difference &difference, DifferingRange range)
{
	if (Continues(difference, range.first)) {
		if (difference.rangeCount == difference.ranges.size())
			difference.ranges.back().last = range.last;
	} else {
		++difference.rangeCount;
		if (difference.ranges.size() < Difference::MaxListedRanges)
			difference.ranges.push_back(range);
	}
	difference.lastAddress = range.last;
}

} // namespace

void Difference::merge(const Difference &later)
{
	count += later.count;
	if (!later.rangeCount)
		return;
	// The later stretch's first range may carry on this one's last.
	const bool joins = Continues(*this, later.ranges.front().first);
	const uint64_t total = rangeCount + later.rangeCount - (joins ? 1 : 0);
	for (const DifferingRange &range : later.ranges)
		AddRange(*this, range);
	rangeCount = total;
	lastAddress = later.lastAddress;
}

std::string Difference::text() const
{
	char head[128];
	std::snprintf(head, sizeof(head),
	              "first difference at %s: the flash holds 0x%02X, 0x%02X was expected (",
	              Address(address).c_str(), flash, expected);
	std::string out = head + std::to_string(count) +
	                  (count == 1 ? " byte differs" : " bytes differ") + ", in " +
	                  std::to_string(rangeCount) + (rangeCount == 1 ? " range: " : " ranges: ");
	for (size_t i = 0; i < ranges.size(); ++i) {
		if (i)
			out += ", ";
		out += Address(ranges[i].first) + "-" + Address(ranges[i].last);
	}
	if (rangeCount > ranges.size())
		out += ", ...";
	return out + ")";
}

std::optional<Difference> Compare(const std::vector<uint8_t> &actual,
                                  const std::vector<uint8_t> &expected, uint32_t base)
{
	std::optional<Difference> found;
	for (size_t i = 0; i < expected.size(); ++i) {
		const uint8_t held = i < actual.size() ? actual[i] : Erased;
		if (i < actual.size() && held == expected[i])
			continue;
		if (!found) {
			found.emplace();
			found->address = uint32_t(base + i);
			found->flash = held;
			found->expected = expected[i];
		}
		++found->count;
		AddRange(*found, {base + i, base + i});
	}
	return found;
}

void AddDifference(JsonObject &json, const std::optional<Difference> &difference)
{
	if (!difference) {
		json.addRaw("firstDifference", "null")
		    .add("differences", uint64_t(0))
		    .addRaw("differingRanges", "[]")
		    .add("differingRangeCount", uint64_t(0));
		return;
	}
	std::vector<JsonObject> ranges;
	for (const DifferingRange &range : difference->ranges)
		ranges.push_back(JsonObject().add("first", range.first).add("last", range.last));
	json.add("firstDifference", uint64_t(difference->address))
	    .add("differences", difference->count)
	    .addRaw("differingRanges", JsonObject::List(ranges))
	    .add("differingRangeCount", difference->rangeCount);
}

} // namespace tevra::tool
