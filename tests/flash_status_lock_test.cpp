// The three write exports on a part whose status register is locked by SPRL at power-up:
// the one clearing write of the unprotect leaves it protected, and no export reports success.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flash/flash_opcodes.h"
#include "tests/flash_write_fixture.h"

namespace tevra::test {
namespace {

using WriteExport = int32_t (*)(int32_t, const uint8_t *, int32_t, void *);

int32_t FirmwareWrite(int32_t address, const uint8_t *data, int32_t length, void *device)
{
	return CustomTevraSFWrite(address, data, length, device);
}

constexpr uint8_t Sprl = 0x80;
constexpr uint8_t Bp0 = 0x04;

struct LockCase {
	const char *name;
	WriteExport write;
	uint8_t powerUpStatus;
	int32_t result;
	bool programs; // a page program reaches the flash
};

void PrintTo(const LockCase &c, std::ostream *os)
{
	*os << c.name;
}

class StatusLockTest : public FlashWriteTest, public ::testing::WithParamInterface<LockCase>
{
};

TEST_P(StatusLockTest, WriteReportsWhatTheFlashTook)
{
	const LockCase &c = GetParam();
	fit(sim::ControllerProfileForRow(0));
	ResetLibraryState();
	parts::FlashPart part = *sim::FindFlashPart("1f6501-64k");
	part.powerUpStatus = c.powerUpStatus;
	sim::SpiFlash &flash = fitPart(part);
	const std::vector<uint8_t> data = Pattern(48, 41);
	EXPECT_EQ(c.write(0x2010, data.data(), 48, device()), c.result);
	EXPECT_EQ(flash.countCommands(FlashPageProgram) > 0, c.programs);
	const bool written =
	    std::equal(data.begin(), data.end(), flash.contents().begin() + 0x2010);
	EXPECT_EQ(written, c.result == 1) << "1 exactly when the data is in the flash";
	EXPECT_EQ(camera().registers().read(0x1091) & 0x01, 1);
	EXPECT_EQ(camera().registers().read(0x1080) & 0x01, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, StatusLockTest,
    ::testing::Values(
        // The unprotect's one write clears SPRL; BP0 still guards the whole part.
        LockCase{"SpiLocked", TevraSFWrite, Sprl | Bp0, 0, false},
        LockCase{"FirmwareLocked", FirmwareWrite, Sprl | Bp0, 0, false},
        // Its own status write of 0x02 likewise; the erase and the pages were ignored.
        LockCase{"OldLocked", OldTevraSFWrite, Sprl | Bp0, 0, true},
        // BP0 alone: the one write clears it.
        LockCase{"SpiProtectedOnly", TevraSFWrite, Bp0, 1, true},
        LockCase{"FirmwareProtectedOnly", FirmwareWrite, Bp0, 1, true},
        LockCase{"OldProtectedOnly", OldTevraSFWrite, Bp0, 1, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tevra::test
