// What a simulated board keeps of the requests it serves: nothing unless asked to record.
#include <gtest/gtest.h>

#include <vector>

#include "sim/board.h"
#include "tests/library_state.h"
#include "tevra/tevra.h"

namespace tevra::test {
namespace {

// A write and read-back of one sector over both flash paths and an I2C register write: every
// log of the board sees traffic.
void RunJob(sim::Board &board)
{
	std::vector<uint8_t> image(4096), back(4096);
	for (size_t i = 0; i < image.size(); ++i)
		image[i] = uint8_t(i * 7);
	void *device = board.device();
	ASSERT_EQ(TevraSFWrite(0x1000, image.data(), int32_t(image.size()), device), 1);
	TevraSFRead(0x1000, back.data(), int32_t(back.size()), device);
	EXPECT_EQ(back, image);
	ASSERT_EQ(CustomTevraSFRead(0x1000, back.data(), 64, device), 1);
	uint32_t value = 0;
	EXPECT_EQ(CustomI2CBufferRead(0x3000, 2, &value, 1, 0x6C, device), 1);
}

TEST(SimRecordingTest, ABoardKeepsNoLogUntilAskedAndEveryLogOnceAsked)
{
	for (bool recording : {false, true}) {
		ResetLibraryState();
		std::unique_ptr<sim::Board> board = sim::MakeDefaultBoard();
		sim::ScopedVirtualSleep sleep(board->camera().clock());
		board->record(recording);
		RunJob(*board);
		const sim::Trace &trace = board->camera().trace();
		EXPECT_GT(board->camera().requestCount(), 1000u);
		EXPECT_EQ(trace.calls.empty(), !recording) << recording;
		EXPECT_EQ(trace.registers.empty(), !recording) << recording;
		EXPECT_EQ(board->flash()->commands().empty(), !recording) << recording;
		EXPECT_EQ(board->i2cBus().transfers().empty(), !recording) << recording;
		EXPECT_EQ(board->camera().outstandingReferences(), 0);
	}
}

} // namespace
} // namespace tevra::test
