// Images written through one flash path read back through the other: firmware and SPI engine.
#include <gtest/gtest.h>

#include "sim/controller_profiles.h"
#include "tests/profile_board_fixture.h"
#include "tevra/tevra.h"

namespace tevra::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct CrossCase {
	const char *name;
	int row;
	const char *part;
	int32_t address;
	int32_t length;
};

void PrintTo(const CrossCase &c, std::ostream *os)
{
	*os << c.name;
}

class FlashCrossPathTest : public ProfileBoardTest, public ::testing::WithParamInterface<CrossCase>
{
protected:
	void SetUp() override
	{
		const CrossCase &c = GetParam();
		fit(sim::ControllerProfileForRow(c.row));
		const parts::FlashPart *part = sim::FindFlashPart(c.part);
		ASSERT_NE(part, nullptr) << c.part;
		sim::SpiFlash &flash = board_->fitFlash(*part);
		// Old contents everywhere, so that a missed erase or a lost byte shows.
		for (size_t i = 0; i < flash.contents().size(); ++i)
			flash.contents()[i] = uint8_t(0x80 | (i % 89));
		image_.resize(size_t(c.length));
		for (size_t i = 0; i < image_.size(); ++i)
			image_[i] = uint8_t((i * 29 + 3) % 253);
	}

	Bytes image_;
};

TEST_P(FlashCrossPathTest, FirmwareWriteReadsBackThroughTheSpiEngine)
{
	const CrossCase &c = GetParam();
	ASSERT_EQ(CustomTevraSFWrite(c.address, image_.data(), c.length, device()), 1);
	Bytes back(image_.size(), 0);
	TevraSFRead(c.address, back.data(), c.length, device());
	EXPECT_EQ(back, image_);
}

TEST_P(FlashCrossPathTest, SpiEngineWriteReadsBackThroughTheFirmware)
{
	const CrossCase &c = GetParam();
	TevraSFWrite(c.address, image_.data(), c.length, device());
	Bytes back(image_.size(), 0);
	ASSERT_EQ(CustomTevraSFRead(c.address, back.data(), c.length, device()), 1);
	EXPECT_EQ(back, image_);
}

INSTANTIATE_TEST_SUITE_P(
    Images, FlashCrossPathTest,
    ::testing::Values(
        // Across a sector boundary and 64 KiB, ending in a tail of three bytes.
        CrossCase{"PagedFlashAcrossSixtyFourKiB", 8, "c22013-512k", 0xFFF0, 0x1023},
        CrossCase{"ByteProgramFlashAcrossSectors", 12, "bf48-64k", 0x0FF8, 0x1015},
        CrossCase{"BlockEraseFlashAcrossBlocksAndSixtyFourKiB", 10, "202011-128k", 0xFFF8, 0x8015}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tevra::test
