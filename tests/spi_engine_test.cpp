// ClearLowBit, SetRegisterBit, WaitSpiReady and the two forms of the SPI steps.
#include "flash/spi_engine.h"

#include <functional>
#include <optional>
#include <string>

#include "flash/spi_engine_registers.h"
#include "tests/board_fixture.h"

namespace tevra::test {
namespace {

using sim::CallKind;

// Lies outside the engine registers that the steps below access (0x1080 to 0x1091), so the read
// and write counts taken on it come only from the helper under test.
constexpr RegisterAddress Plain = 0x2000;

class SpiEngineTest : public BoardTest
{
protected:
	// One entry per register access, in order: "R 1080" is a read, "W 1080=81" a write with its
	// value, both in hex.
	std::vector<std::string> log() { return board.camera().trace().registerLog(); }
	// Starts a byte on the bus so that the engine's not-ready polls begin.
	void startByte()
	{
		camera().registers().write(SpiEngineEnable, SpiEngineOn);
		camera().registers().write(SpiTransfer, SpiStartSend);
	}
};

struct SetBitCase {
	const char *name;
	uint8_t before;
	uint8_t bit;
	// The whole byte expected in the write: before | (1 << bit) for bits 0 to 7, and before
	// unchanged for larger numbers.
	uint8_t written;
};

class SetRegisterBitTest : public SpiEngineTest, public ::testing::WithParamInterface<SetBitCase>
{
};

TEST_P(SetRegisterBitTest, WritesBackTheValueReadWithTheBitSet)
{
	const SetBitCase &c = GetParam();
	camera().registers().poke(Plain, c.before);
	SetRegisterBit(Plain, c.bit, device());
	EXPECT_EQ(camera().trace().readsOf(Plain), 1u);
	// Comparing the full list demands exactly one write, so a bit that is already set must still
	// be written back and a bit number above 7 must not suppress the write.
	EXPECT_EQ(camera().trace().writesTo(Plain), std::vector<uint8_t>{c.written});
}

// ReceiveOverSend traces as 0x01 | 0x02 = 0x03. Numbers 8 and 255 must neither wrap round to a
// lower bit nor change the value, so 0x5A and 0xA5 go back as they were read.
INSTANTIATE_TEST_SUITE_P(Bits, SetRegisterBitTest,
                         ::testing::Values(SetBitCase{"ReceiveOverSend", 0x01, 1, 0x03},
                                           SetBitCase{"TopBit", 0x00, 7, 0x80},
                                           SetBitCase{"AlreadySet", 0x04, 2, 0x04},
                                           SetBitCase{"EightSelectsNoMask", 0x5A, 8, 0x5A},
                                           SetBitCase{"LargestNumber", 0xA5, 255, 0xA5}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SpiEngineTest, ClearLowBitKeepsTheOtherBits)
{
	camera().registers().poke(Plain, 0xFF);
	ClearLowBit(Plain, device());
	EXPECT_EQ(camera().registers().peek(Plain), 0xFE);
}

TEST_F(SpiEngineTest, AFailedReadLeavesThePresetZero)
{
	camera().registers().poke(Plain, 0xFF);
	// The latch is taken and the fetch refused: the read fails with no fall-back.
	camera().faults().refuseAll(CallKind::PropertySetGet);
	ClearLowBit(Plain, device());
	SetRegisterBit(Plain, 3, device());
	SetRegisterBit(Plain, 9, device());
	// The register holds 0xFF, but none of it reaches the writes: each helper works on zero and
	// still writes. Clearing bit 0 gives 0x00, setting bit 3 gives 0x08, and bit 9 has no mask, so
	// 0x00 again.
	EXPECT_EQ(camera().trace().writesTo(Plain), (std::vector<uint8_t>{0x00, 0x08, 0x00}));
}

TEST_F(SpiEngineTest, NullDeviceSendsNothing)
{
	ClearLowBit(Plain, nullptr);
	SetRegisterBit(Plain, 0, nullptr);
	EXPECT_EQ(camera().trace().calls.size(), 0u);
}

struct ReadyCase {
	const char *name;
	std::optional<unsigned> notReadyPolls; // nothing: never ready
	// Refuses only the fetch half of a read; the latch before it still goes out, so the polls
	// remain countable.
	bool refuseFetches;
	bool nullDevice;
	int32_t result;
	size_t polls; // latches of 0x1084 on the driver
	uint64_t sleptMs;
};

class WaitSpiReadyTest : public SpiEngineTest, public ::testing::WithParamInterface<ReadyCase>
{
};

TEST_P(WaitSpiReadyTest, PollsUpToFiftyTimesWithASleepAfterEachMiss)
{
	const ReadyCase &c = GetParam();
	board.spiEngine().setNotReadyPolls(c.notReadyPolls);
	startByte();
	// Drops whatever the setup recorded, so the count below holds only the latches made by the
	// wait itself.
	camera().trace().calls.clear();
	if (c.refuseFetches)
		camera().faults().refuseAll(CallKind::PropertySetGet);
	EXPECT_EQ(WaitSpiReady(c.nullDevice ? nullptr : device()), c.result);
	EXPECT_EQ(camera().trace().count(CallKind::PropertySetSet), c.polls);
	EXPECT_EQ(camera().clock().sleptMs(), c.sleptMs);
	EXPECT_EQ(camera().clock().sleepCalls(), c.sleptMs); // 1 ms each
}

// With 3 not-ready polls the wait misses three times, sleeps 3 ms and succeeds on the fourth. With
// 49 the fiftieth poll still succeeds; with 50 it misses too, is followed by a sleep, and the
// result is 0. A null device sends no poll yet still takes the full 50 ms.
INSTANTIATE_TEST_SUITE_P(
    Engines, WaitSpiReadyTest,
    ::testing::Values(ReadyCase{"ReadyAtOnce", 0, false, false, 1, 1, 0},
                      ReadyCase{"ReadyAtFourthPoll", 3, false, false, 1, 4, 3},
                      ReadyCase{"ReadyAtLastPoll", 49, false, false, 1, 50, 49},
                      ReadyCase{"ReadyOnePollTooLate", 50, false, false, 0, 50, 50},
                      ReadyCase{"NeverReady", std::nullopt, false, false, 0, 50, 50},
                      ReadyCase{"FailedReadsCountAsNotReady", 0, true, false, 0, 50, 50},
                      ReadyCase{"NullDevice", 0, false, true, 0, 0, 50}),
    [](const auto &info) { return std::string(info.param.name); });

struct StepCase {
	const char *name;
	// Wrapping each call in a lambda gives the bit forms and the forms that take register
	// operations one signature, so a single test body runs both.
	std::function<void(DeviceObject)> step;
	std::vector<std::string> log;
};

class SpiStepTest : public SpiEngineTest, public ::testing::WithParamInterface<StepCase>
{
};

TEST_P(SpiStepTest, MakesItsRegisterAccessesInOrder)
{
	const StepCase &c = GetParam();
	// Bits the bit forms do not name survive their read-modify-write.
	camera().registers().write(SpiEngineEnable, 0x80);
	camera().registers().write(SpiChipSelect, 0x40);
	// Removes the two preset writes from the log, which must start with the step's own first
	// access.
	camera().trace().registers.clear();
	c.step(device());
	EXPECT_EQ(log(), c.log);
}

// At namespace scope so that the captureless lambdas below can pass its address; these cases check
// the accesses, not the byte received.
uint8_t received = 0;

// The bit forms read first and keep the presets: 0x80 becomes 0x81 on enable, 0x40 becomes 0x41 on
// release. The whole-value forms write a constant without reading, so the same presets are lost
// and 01 or 00 is written. Send and receive poll 1084 just once because the engine is ready at the
// first poll.
INSTANTIATE_TEST_SUITE_P(
    Steps, SpiStepTest,
    ::testing::Values(
        StepCase{"BitEnable", [](DeviceObject d) { SpiEnable(d); }, {"R 1080", "W 1080=81"}},
        StepCase{"BitDisable", [](DeviceObject d) { SpiDisable(d); }, {"R 1080", "W 1080=80"}},
        StepCase{"BitSelect", [](DeviceObject d) { SpiSelect(d); }, {"R 1091", "W 1091=40"}},
        StepCase{"BitRelease", [](DeviceObject d) { SpiRelease(d); }, {"R 1091", "W 1091=41"}},
        StepCase{"BitSend",
                 [](DeviceObject d) { SpiSendByte(0x9F, d); },
                 {"W 1082=9F", "R 1081", "W 1081=01", "R 1084"}},
        StepCase{"BitReceive",
                 [](DeviceObject d) { SpiReceiveByte(&received, d); },
                 {"W 1083=00", "R 1081", "W 1081=02", "R 1084", "R 1083"}},
        StepCase{
            "WholeEnable", [](DeviceObject d) { SpiEnable(DriverFirstOps, d); }, {"W 1080=01"}},
        StepCase{
            "WholeDisable", [](DeviceObject d) { SpiDisable(DriverFirstOps, d); }, {"W 1080=00"}},
        StepCase{"WholeSelect", [](DeviceObject d) { SpiSelect(UnitFirstOps, d); }, {"W 1091=00"}},
        StepCase{
            "WholeRelease", [](DeviceObject d) { SpiRelease(UnitFirstOps, d); }, {"W 1091=01"}},
        StepCase{"WholeSend",
                 [](DeviceObject d) { SpiSendByte(DriverFirstOps, 0x9F, d); },
                 {"W 1082=9F", "W 1081=01", "R 1084"}},
        StepCase{"WholeReceive",
                 [](DeviceObject d) { SpiReceiveByte(UnitFirstOps, &received, d); },
                 {"W 1083=00", "W 1081=02", "R 1084", "R 1083"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SpiEngineTest, WholeValueStepsGoThroughTheirRegisterOperations)
{
	SpiSendByte(DriverFirstOps, 0x05, device());
	SpiSendByte(UnitFirstOps, 0x05, device());
	std::vector<sim::RegisterPath> paths;
	for (const sim::RegisterAccess &access : camera().trace().registers)
		if (access.address != SpiStatus)
			paths.push_back(access.path);
	// WaitSpiReady polls through ReadRegister whichever operations the step uses.
	for (const sim::RegisterAccess &access : camera().trace().registers)
		if (access.address == SpiStatus) {
			EXPECT_EQ(access.path, sim::RegisterPath::PropertySet);
		}
	// Each send makes two writes besides the polling, the data byte and then the start, so the two
	// calls give two entries per path. Status reads are left out because their path does not
	// depend on the operations passed.
	EXPECT_EQ(paths, (std::vector<sim::RegisterPath>{
	                     sim::RegisterPath::PropertySet, sim::RegisterPath::PropertySet,
	                     sim::RegisterPath::ExtensionUnit, sim::RegisterPath::ExtensionUnit}));
}

enum class Trouble { None, NeverReady, Unplugged };

struct FailureCase {
	const char *name;
	const RegisterOps *ops;
	Trouble trouble;
	bool ok;
	// Reads of the data register that the trace recorded, which shows whether the step went on to
	// fetch the byte after a failure.
	size_t rxReads;
	uint64_t sleptMs;
};

class StepFailureTest : public SpiEngineTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Driver-first steps carry on after a failure and report it in the result, whereas unit-first
// steps return at once; the read count and the time slept tell the two apart.
TEST_P(StepFailureTest, OnlyTheUnitFirstOperationsStopAtTheFirstFailure)
{
	const FailureCase &c = GetParam();
	if (c.trouble == Trouble::NeverReady)
		board.spiEngine().setNotReadyPolls(std::nullopt);
	if (c.trouble == Trouble::Unplugged)
		camera().faults().unplugAt(0);
	uint8_t destination = 0x5C;
	EXPECT_EQ(SpiReceiveByte(*c.ops, &destination, device()), c.ok);
	EXPECT_EQ(camera().trace().readsOf(SpiRxData), c.rxReads);
	EXPECT_EQ(camera().clock().sleptMs(), c.sleptMs);
}

// When never ready, both forms wait 50 ms, but only driver-first then reads the data register.
// When unplugged, driver-first still runs through the whole wait, while unit-first gives up before
// it and sleeps 0 ms.
INSTANTIATE_TEST_SUITE_P(
    Failures, StepFailureTest,
    ::testing::Values(
        FailureCase{"DriverFirstWorking", &DriverFirstOps, Trouble::None, true, 1, 0},
        FailureCase{"UnitFirstWorking", &UnitFirstOps, Trouble::None, true, 1, 0},
        FailureCase{"DriverFirstNeverReady", &DriverFirstOps, Trouble::NeverReady, false, 1, 50},
        FailureCase{"UnitFirstNeverReady", &UnitFirstOps, Trouble::NeverReady, false, 0, 50},
        FailureCase{"DriverFirstUnplugged", &DriverFirstOps, Trouble::Unplugged, false, 0, 50},
        FailureCase{"UnitFirstUnplugged", &UnitFirstOps, Trouble::Unplugged, false, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SpiEngineTest, ReceiveDeliversTheByteTheFlashClockedOut)
{
	fit("c22013-512k");
	// Both passes expect 0xC2 first, so the release at the end of one pass and the select in the
	// next must start the reply afresh.
	for (const RegisterOps *ops : {&DriverFirstOps, &UnitFirstOps}) {
		SpiEnable(device());
		SpiSelect(device());
		SpiSendByte(0x9F, device());
		uint8_t bitForm = 0;
		uint8_t wholeForm = 0;
		SpiReceiveByte(&bitForm, device());
		// Continues the reply begun above: the chip stays selected, so the bit form takes the
		// first byte, 0xC2, and this call the second, 0x20. The two forms can therefore be mixed
		// within one selection.
		ASSERT_TRUE(SpiReceiveByte(*ops, &wholeForm, device()));
		SpiRelease(device());
		SpiDisable(device());
		EXPECT_EQ(bitForm, 0xC2);
		EXPECT_EQ(wholeForm, 0x20);
	}
}

} // namespace
} // namespace tevra::test
