// Verify's differences found call by call and merged: the same ranges, count and first byte
// as one comparison of the whole job, however the calls cut them.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tools/tevra/jobs/flash_difference.h"

namespace tevra::tool {
namespace {

constexpr uint32_t Base = 0x10000; // where the job starts in the flash
constexpr uint32_t Length = 0x3000;

// The expected bytes, and the flash with the bytes of each [first, last] range (job offsets)
// changed.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>>
Contents(const std::vector<std::pair<uint32_t, uint32_t>> &changed)
{
	std::vector<uint8_t> expected(Length), actual;
	for (uint32_t i = 0; i < Length; ++i)
		expected[i] = uint8_t(i * 7 + 3);
	actual = expected;
	for (auto [first, last] : changed)
		for (uint32_t i = first; i <= last; ++i)
			actual[i] = uint8_t(~expected[i]);
	return {actual, expected};
}

// Compares call by call, the calls ending at `cuts` (job offsets), and merges what each found.
std::optional<Difference> Merged(const std::vector<uint8_t> &actual,
                                 const std::vector<uint8_t> &expected, std::vector<uint32_t> cuts)
{
	cuts.push_back(Length);
	std::optional<Difference> merged;
	uint32_t first = 0;
	for (uint32_t end : cuts) {
		std::vector<uint8_t> a(actual.begin() + first, actual.begin() + end);
		std::vector<uint8_t> e(expected.begin() + first, expected.begin() + end);
		if (auto found = Compare(a, e, Base + first)) {
			if (!merged)
				merged = found;
			else
				merged->merge(*found);
		}
		first = end;
	}
	return merged;
}

struct Range {
	uint64_t first, last;
};

void ExpectRanges(const Difference &difference, const std::vector<Range> &ranges)
{
	ASSERT_EQ(difference.ranges.size(), ranges.size());
	for (size_t i = 0; i < ranges.size(); ++i) {
		EXPECT_EQ(difference.ranges[i].first, ranges[i].first) << "range " << i;
		EXPECT_EQ(difference.ranges[i].last, ranges[i].last) << "range " << i;
	}
}

// Ranges across call boundaries come out whole: one that spans two cuts, two bytes on either
// side of a cut, and bytes one apart on either side of one, which stay two ranges.
TEST(ToolFlashDifference, RangesAcrossCallsComeOutWhole)
{
	auto [actual, expected] = Contents({{0x10, 0x10}, {0x0FF0, 0x200F}, {0x2FFF, 0x2FFF}});
	// Cuts at 0x1000 and 0x2000 fall inside the second range; the calls of 0x800 as well.
	for (const std::vector<uint32_t> &cuts : {std::vector<uint32_t>{0x1000, 0x2000},
	                                          {0x800, 0x1000, 0x1800, 0x2000, 0x2800},
	                                          {0x0FF0},
	                                          {0x2010},
	                                          {0x2FFF}}) {
		std::optional<Difference> merged = Merged(actual, expected, cuts);
		ASSERT_TRUE(merged);
		EXPECT_EQ(merged->address, Base + 0x10);
		EXPECT_EQ(merged->flash, actual[0x10]);
		EXPECT_EQ(merged->expected, expected[0x10]);
		EXPECT_EQ(merged->count, 1u + 0x1020u + 1u);
		EXPECT_EQ(merged->rangeCount, 3u);
		EXPECT_EQ(merged->lastAddress, Base + 0x2FFF);
		ExpectRanges(*merged, {{Base + 0x10, Base + 0x10},
		                       {Base + 0x0FF0, Base + 0x200F},
		                       {Base + 0x2FFF, Base + 0x2FFF}});
		EXPECT_EQ(merged->text(), Compare(actual, expected, Base)->text());
	}

	auto [apart, wanted] = Contents({{0x0FFE, 0x0FFF}, {0x1000, 0x1001}, {0x1003, 0x1003}});
	std::optional<Difference> merged = Merged(apart, wanted, {0x1000, 0x1002});
	ASSERT_TRUE(merged);
	EXPECT_EQ(merged->count, 5u);
	EXPECT_EQ(merged->rangeCount, 2u);
	ExpectRanges(*merged, {{Base + 0x0FFE, Base + 0x1001}, {Base + 0x1003, Base + 0x1003}});
}

// Past the ranges listed the count goes on: a range that joins across a call after the list
// is full neither stretches the last listed range nor counts twice.
TEST(ToolFlashDifference, CountsRangesPastTheListAcrossCalls)
{
	std::vector<std::pair<uint32_t, uint32_t>> changed;
	for (uint32_t i = 0; i < 8; ++i)
		changed.push_back({0x100 * i, 0x100 * i + 1}); // eight listed, in the first call
	changed.push_back({0x0FFF, 0x1004});                   // the ninth, across the first cut
	changed.push_back({0x1FFE, 0x2001});                   // the tenth, across the second
	auto [actual, expected] = Contents(changed);
	std::optional<Difference> merged = Merged(actual, expected, {0x1000, 0x2000});
	ASSERT_TRUE(merged);
	EXPECT_EQ(merged->count, 8u * 2 + 6 + 4);
	EXPECT_EQ(merged->rangeCount, 10u);
	ASSERT_EQ(merged->ranges.size(), Difference::MaxListedRanges);
	EXPECT_EQ(merged->ranges.back().first, Base + 0x700);
	EXPECT_EQ(merged->ranges.back().last, Base + 0x701);
	EXPECT_EQ(merged->lastAddress, Base + 0x2001);

	// The eighth range itself across a cut (it runs into the ninth): it stretches, as the
	// last listed.
	changed[7] = {0x0FFE, 0x1001};
	auto [stretched, wanted] = Contents(changed);
	merged = Merged(stretched, wanted, {0x1000, 0x2000});
	ASSERT_TRUE(merged);
	EXPECT_EQ(merged->count, 7u * 2 + 7 + 4);
	EXPECT_EQ(merged->rangeCount, 9u);
	EXPECT_EQ(merged->ranges.back().first, Base + 0x0FFE);
	EXPECT_EQ(merged->ranges.back().last, Base + 0x1004);
}

} // namespace
} // namespace tevra::tool
