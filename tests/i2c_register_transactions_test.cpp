// Single sensor registers: the probe, the write and read transactions, and their exports.
#include "i2c/i2c_register_transactions.h"
#include "tevra/tevra.h"

#include <optional>

#include "channel/extension_unit_channel.h"
#include "channel/property_set_channel.h"
#include "i2c/i2c_probe.h"
#include "platform/ks_guids.h"
#include "controller/controller_registers.h"
#include "tests/camera_fixture.h"
#include "tests/i2c_fixture.h"

namespace tevra::test {
namespace {

using sim::CallKind;
using Log = std::vector<std::string>;
using Window = std::array<uint8_t, I2cDataWindowLength>;

// Checks the exact register traffic, bus bytes and sleeps that the single-register exports cause
// on a simulated camera. A write is offered to the driver first and falls back to the I2C master
// when the driver refuses it; a read is an address write followed by a read transaction. The probe
// runs ahead of the master while ProbeMarker is 0, so tests that compare whole logs call probed()
// first and their log begins with the transaction. ProbeMarker is process-wide; the trace and the
// slept time add up within a test until they are cleared.
class I2cRegisterTest : public I2cTest
{
protected:
	// Status reads after the first command, and the sleeps of the polls.
	size_t statusPolls() const { return camera.trace().readsOf(I2cControl) - 1; }
	// Keeps the order of sending and does not filter on the property set, so one refused write
	// yields two entries, one for each set tried.
	std::vector<sim::Call> sensorWriteRequests() const
	{
		std::vector<sim::Call> out;
		for (const sim::Call &call : camera.trace().calls)
			if (call.kind == CallKind::PropertySetSet && call.id == SensorWriteProperty)
				out.push_back(call);
		return out;
	}
};

TEST_F(I2cRegisterTest, WriteLoadsTheMasterAndPutsItBack)
{
	// A mode other than 0 makes the restore visible: 0xA4 becomes 0xA7 for the transaction, with
	// its two low bits set, and must be 0xA4 again at the end.
	camera.registers().write(I2cSetupMode, 0xA4);
	probed();
	uint32_t value = 0x5678;
	ASSERT_EQ(CustomI2CBufferWrite(0x3012, 2, &value, 2, Sensor16Slave, device()), 1);
	// The window, 10D2 to 10D6, takes the address and then the value, high byte first, and has to
	// be filled before 10D7=10 starts the transfer. The R 10D0 after the start is the poll, and
	// the restore follows it.
	EXPECT_EQ(log(), (Log{"R 10D9", "W 10D9=A7", "W 10D8=01", "R 10D0", "W 10D0=C0",
	                      "W 10D1=6C", "W 10D2=30", "W 10D3=12", "W 10D4=56", "W 10D5=78",
	                      "W 10D6=00", "W 10D7=10", "R 10D0", "W 10D9=A4", "W 10D0=00",
	                      "W 10D2=00", "W 10D3=00", "W 10D4=00", "W 10D5=00"}));
	ASSERT_EQ(board.i2cBus().transfers().size(), 1u);
	EXPECT_EQ(board.i2cBus().transfers()[0].bytes,
	          (std::vector<uint8_t>{0x30, 0x12, 0x56, 0x78}));
	EXPECT_EQ(camera.clock().sleptMs(), 1u);
}

// One write and what it must produce. The command is 0x80, plus the number of counted bytes
// shifted left by 4, plus the carried bit 0. Two address and two data bytes give 0x80 + 0x40 =
// 0xC0; one and two give 0xB0.
struct WriteCase {
	const char *name;
	uint32_t registerAddress;
	uint32_t addressWidth;
	uint32_t value;
	uint32_t dataWidth;
	bool controlBit0;
	uint8_t command;
	Window window;
	// The counted bytes from the front of the window, without the slave byte and without the zero
	// padding.
	std::vector<uint8_t> onTheBus;
};

class I2cWriteCaseTest : public I2cTest, public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(I2cWriteCaseTest, CommandAndWindow)
{
	const WriteCase &c = GetParam();
	// Has to be set before the write, because the transaction reads the control register and
	// carries its bit 0 into the command: 0xA0 becomes 0xA1.
	master.setControlBit0(c.controlBit0);
	probed();
	uint32_t value = c.value;
	ASSERT_EQ(CustomI2CBufferWrite(c.registerAddress, c.addressWidth, &value, c.dataWidth,
	                               Sensor16Slave, device()),
	          1);
	EXPECT_EQ(loaded(), (std::vector<LoadedTransaction>{{c.command, c.window}}));
	// The saved control byte goes back, so the master keeps its bit 0 setting.
	EXPECT_EQ(camera.trace().writesTo(I2cControl).back(), c.controlBit0 ? 0x01 : 0x00);
	EXPECT_EQ(master.controlBit0(), c.controlBit0);
	ASSERT_EQ(board.i2cBus().transfers().size(), 1u);
	EXPECT_EQ(board.i2cBus().transfers()[0].bytes, c.onTheBus);
}

// Widths are cut to their low 8 bits and then limited to 2: 0x101 counts as 1 and 0x202 as 2,
// while 5 and 7 both count as 2. With an address width of 0 the byte 0x12 still fills the first
// slot, so a count of 1 sends that byte and the data byte 0xAB stays behind in the window.
INSTANTIATE_TEST_SUITE_P(
    Widths, I2cWriteCaseTest,
    ::testing::Values(WriteCase{"TwoAndTwo",
                                0x3012,
                                2,
                                0x5678,
                                2,
                                false,
                                0xC0,
                                {0x30, 0x12, 0x56, 0x78, 0x00},
                                {0x30, 0x12, 0x56, 0x78}},
                      WriteCase{"OneAndOne",
                                0x3012,
                                1,
                                0x00AB,
                                1,
                                false,
                                0xA0,
                                {0x12, 0xAB, 0x00, 0x00, 0x00},
                                {0x12, 0xAB}},
                      WriteCase{"ControlBit0IsCarried",
                                0x3012,
                                1,
                                0x00AB,
                                1,
                                true,
                                0xA1,
                                {0x12, 0xAB, 0x00, 0x00, 0x00},
                                {0x12, 0xAB}},
                      // A zero width still takes its window byte but is not counted.
                      WriteCase{"ZeroAddressWidth",
                                0x3012,
                                0,
                                0x00AB,
                                1,
                                false,
                                0x90,
                                {0x12, 0xAB, 0x00, 0x00, 0x00},
                                {0x12}},
                      WriteCase{"WidthsAboveTwoCountAsTwo",
                                0x3012,
                                5,
                                0x5678,
                                7,
                                false,
                                0xC0,
                                {0x30, 0x12, 0x56, 0x78, 0x00},
                                {0x30, 0x12, 0x56, 0x78}},
                      WriteCase{"OnlyTheLow8BitsOfAWidthCount",
                                0x3012,
                                0x101,
                                0x5678,
                                0x202,
                                false,
                                0xB0,
                                {0x12, 0x56, 0x78, 0x00, 0x00},
                                {0x12, 0x56, 0x78}}),
    [](const auto &info) { return std::string(info.param.name); });

// Each phase saves, loads, polls and restores on its own. Command 0xA0 counts two address bytes;
// 0xA2 counts two data bytes and sets bit 1 for the read direction. The 0x04 saved by the second
// phase does not show up in 0xA2, since bit 0 is the one bit carried over.
TEST_F(I2cRegisterTest, ReadIsAnAddressWriteThenARead)
{
	camera.registers().write(I2cSetupMode, 0xA4);
	probed();
	// All bits are set beforehand, so a read that left the upper half of the caller's value alone
	// would not compare equal.
	uint32_t value = 0xFFFFFFFF;
	ASSERT_EQ(CustomI2CBufferRead(sim::DefaultSensorIdRegister, 2, &value, 2, Sensor16Slave,
	                              device()),
	          1);
	// Received bytes sit at the end of the window: 10D5 gives the high byte and 10D6 the low one.
	EXPECT_EQ(value, sim::DefaultSensorChipId);
	// The read phase saves the status that the address phase left: done, 0x04.
	EXPECT_EQ(log(),
	          (Log{"R 10D9",    "W 10D9=A7", "W 10D8=01", "R 10D0",    "W 10D0=A0", "W 10D1=6C",
	               "W 10D2=30", "W 10D3=00", "W 10D4=00", "W 10D5=00", "W 10D6=00", "W 10D7=10",
	               "R 10D0",    "W 10D9=A4", "W 10D0=00", "W 10D2=00", "W 10D3=00", "W 10D4=00",
	               "W 10D5=00", "R 10D9",    "W 10D9=A7", "W 10D8=01", "R 10D0",    "W 10D0=A2",
	               "W 10D1=6C", "W 10D2=00", "W 10D3=00", "W 10D4=00", "W 10D5=00", "W 10D6=00",
	               "W 10D7=10", "R 10D0",    "R 10D5",    "R 10D6",    "W 10D9=A4", "W 10D0=04",
	               "W 10D2=00", "W 10D3=00", "W 10D4=00", "W 10D5=00"}));
	// The last byte received stays in the window's last register.
	EXPECT_EQ(camera.registers().read(I2cDataWindowLast), 0x71);
	// The restore covers the mode, the control register and 10D2 to 10D5, but not the enable
	// register, which stays at 1.
	EXPECT_EQ(camera.registers().read(I2cSetupEnable), 0x01);
}

// The address phase counts one byte, 0x90, and the read phase one byte plus the read bit, 0x92.
// The answer is taken from where a two-byte read has its low byte.
TEST_F(I2cRegisterTest, OneByteReadTakesTheLastWindowRegister)
{
	probed();
	uint32_t value = 0xFFFFFFFF;
	ASSERT_EQ(CustomI2CBufferRead(0x37, 1, &value, 1, Sensor8Slave, device()), 1);
	EXPECT_EQ(value, sensor8.peek(0x37));
	EXPECT_EQ(loaded(), (std::vector<LoadedTransaction>{{0x90, {0x37, 0, 0, 0, 0}},
	                                                    {0x92, {0, 0, 0, 0, 0}}}));
	const auto &transfers = board.i2cBus().transfers();
	ASSERT_EQ(transfers.size(), 2u);
	EXPECT_FALSE(transfers[0].read);
	EXPECT_TRUE(transfers[1].read);
	EXPECT_EQ(transfers[1].slave, Sensor8Slave);
}

TEST_F(I2cRegisterTest, RegisterWrittenReadsBackAtBothWidths)
{
	probed();
	uint32_t value = 0x1234;
	ASSERT_EQ(CustomI2CBufferWrite(0x3500, 2, &value, 2, Sensor16Slave, device()), 1);
	value = 0x5A;
	ASSERT_EQ(CustomI2CBufferWrite(0x80, 1, &value, 1, Sensor8Slave, device()), 1);
	// A 16-bit value covers two consecutive sensor addresses, high byte at the lower one.
	EXPECT_EQ(sensor16.peek(0x3500), 0x12);
	EXPECT_EQ(sensor16.peek(0x3501), 0x34);

	uint32_t back = 0;
	ASSERT_EQ(CustomI2CBufferRead(0x3500, 2, &back, 2, Sensor16Slave, device()), 1);
	EXPECT_EQ(back, 0x1234u);
	// back still holds 0x1234 here, so 0x5A shows that a one-byte read replaces the whole 32-bit
	// value.
	ASSERT_EQ(CustomI2CBufferRead(0x80, 1, &back, 1, Sensor8Slave, device()), 1);
	EXPECT_EQ(back, 0x5Au);
}

// One setting of the simulated master and the outcome of a write under it. neverCompletes
// overrides pollsUntilDone, and statusPolls is also the expected number of sleeps and of
// milliseconds slept.
struct PollCase {
	const char *name;
	unsigned pollsUntilDone;
	bool neverCompletes;
	bool succeeds;
	size_t statusPolls;
};

class I2cPollTest : public I2cRegisterTest, public ::testing::WithParamInterface<PollCase>
{
};

TEST_P(I2cPollTest, AtMostTenPollsEachFollowedByASleep)
{
	const PollCase &c = GetParam();
	master.setPollsUntilDone(c.pollsUntilDone);
	master.setNeverCompletes(c.neverCompletes);
	camera.registers().write(I2cSetupMode, 0x30);
	probed();
	uint32_t value = 0x11;
	EXPECT_EQ(CustomI2CBufferWrite(0x80, 1, &value, 1, Sensor8Slave, device()),
	          c.succeeds ? 1 : 0);
	EXPECT_EQ(statusPolls(), c.statusPolls);
	EXPECT_EQ(camera.clock().sleepCalls(), c.statusPolls);
	EXPECT_EQ(camera.clock().sleptMs(), c.statusPolls);
	// A write that ran out of polls must leave the sensor register at its starting value, 0xA0 ^
	// 0x80 = 0x20.
	EXPECT_EQ(sensor8.peek(0x80), c.succeeds ? 0x11 : (0xA0 ^ 0x80));
	// Whatever the outcome, the master is put back.
	EXPECT_EQ(camera.trace().writesTo(I2cSetupMode).back(), 0x30);
}

// The limit lies between the third and fourth rows: done at poll 10 succeeds, while done at poll
// 11 fails after the same 10 polls and sleeps.
INSTANTIATE_TEST_SUITE_P(Bounds, I2cPollTest,
                         ::testing::Values(PollCase{"DoneAtFirstPoll", 1, false, true, 1},
                                           PollCase{"DoneAtThirdPoll", 3, false, true, 3},
                                           PollCase{"DoneAtTenthPoll", 10, false, true, 10},
                                           PollCase{"DoneTooLate", 11, false, false, 10},
                                           PollCase{"NeverDone", 1, true, false, 10}),
                         [](const auto &info) { return std::string(info.param.name); });

// A missing acknowledge ends the polling at once, unlike a transaction that stays busy. With the
// slave byte 0x6C the two wrong forms are 0x36 and 0x6D.
TEST_F(I2cRegisterTest, UnansweredSlaveByteFailsAtTheFirstPoll)
{
	probed();
	uint32_t value = 0x11;
	// The 7-bit form and the read form of the sensor's address are other bytes on the bus.
	for (uint8_t slave : {uint8_t(Sensor16Slave >> 1), uint8_t(Sensor16Slave | 1)}) {
		// statusPolls() and loaded() look at the whole trace, so it has to start empty for each
		// slave byte.
		camera.trace().clear();
		EXPECT_EQ(CustomI2CBufferWrite(0x3500, 2, &value, 1, slave, device()), 0);
		EXPECT_EQ(statusPolls(), 1u);
		value = 0xFFFF;
		EXPECT_EQ(CustomI2CBufferRead(0x3000, 2, &value, 2, slave, device()), 0);
		EXPECT_EQ(value, 0u);
		// The failed address phase starts no read phase.
		EXPECT_EQ(loaded().size(), 2u);
	}
}

TEST_F(I2cRegisterTest, FailedReadPhaseRestoresOnlyTheModeRegister)
{
	camera.registers().write(I2cSetupMode, 0xA4);
	// Transactions count from 0, so the address phase is acknowledged and the read phase is the
	// one refused.
	master.nackTransaction(1);
	probed();
	uint32_t value = 0xFFFF;
	EXPECT_EQ(CustomI2CBufferRead(0x3000, 2, &value, 2, Sensor16Slave, device()), 0);
	EXPECT_EQ(value, 0u);
	Log all = log();
	// The search runs backwards, and base() of the reverse iterator points just past the match, so
	// the slice holds what follows the last start: one poll and the mode restore.
	auto lastStart = std::find(all.rbegin(), all.rend(), "W 10D7=10");
	EXPECT_EQ(Log(lastStart.base(), all.end()), (Log{"R 10D0", "W 10D9=A4"}));
	// The last value written to the control register is still the read command, since a failed
	// phase does not put the saved one back.
	EXPECT_EQ(camera.trace().writesTo(I2cControl).back(), 0xA2);
}

// 0x100 counts as 0 because its low 8 bits are zero. The call fails and clears the caller's value.
TEST_F(I2cRegisterTest, ReadOfDataWidthZeroTouchesNoI2cRegister)
{
	for (uint32_t dataWidth : {0x000u, 0x100u}) {
		// Makes the probe due again, so that a ProbeMarker of 1 comes from this pass and not from
		// the one before.
		ResetLibraryState();
		camera.trace().clear();
		uint32_t value = 0xDEADBEEF;
		EXPECT_EQ(
		    CustomI2CBufferRead(0x3000, 2, &value, dataWidth, Sensor16Slave, device()), 0);
		EXPECT_EQ(value, 0u);
		// The probe was due, and ran.
		EXPECT_EQ(ProbeMarker, 1u);
		// The single access is the probe's own test read of 101F.
		EXPECT_EQ(log(), (Log{"R 101F"}));
	}
}

// The pointer is checked before anything else, so neither the probe nor the driver request takes
// place.
TEST_F(I2cRegisterTest, NullValuePointerSendsNothing)
{
	EXPECT_EQ(CustomI2CBufferRead(0x3000, 2, nullptr, 2, Sensor16Slave, device()), 0);
	EXPECT_EQ(CustomI2CBufferWrite(0x3000, 2, nullptr, 2, Sensor16Slave, device()), 0);
	EXPECT_TRUE(camera.trace().calls.empty());
	EXPECT_EQ(ProbeMarker, 0u);
}

// Without a device no status ever reports an end, so all ten polls run with 1 ms each. The probe's
// test read fails too, which leaves the marker at 2.
TEST_F(I2cRegisterTest, NullDeviceFailsAfterTheProbeAndTenPolls)
{
	uint32_t value = 0x77;
	EXPECT_EQ(CustomI2CBufferRead(0x3000, 2, &value, 2, Sensor16Slave, nullptr), 0);
	EXPECT_EQ(value, 0u);
	EXPECT_EQ(ProbeMarker, 2u);
	EXPECT_EQ(camera.clock().sleptMs(), 10u);
	EXPECT_EQ(CustomI2CBufferWrite(0x3000, 2, &value, 2, Sensor16Slave, nullptr), 0);
	// The clock runs on from the read, so the write's ten polls bring 10 ms to 20 ms.
	EXPECT_EQ(camera.clock().sleptMs(), 20u);
}

// The driver is asked before the probe and the master, so its acceptance leaves no register
// access, no node scan and a ProbeMarker of 0.
TEST_F(I2cRegisterTest, DriverThatAcceptsTheWriteIsTheWholeStory)
{
	board.setSensorWriteService(true);
	// Bits above the data width travel in the request; the driver writes one byte.
	uint32_t value = 0x12340001;
	ASSERT_EQ(CustomI2CBufferWrite(0x0100, 2, &value, 1, Sensor16Slave, device()), 1);
	EXPECT_EQ(sensor16.peek(0x0100), 0x01);
	EXPECT_TRUE(camera.trace().registers.empty());
	EXPECT_EQ(camera.trace().count(CallKind::KsProperty), 0u);
	EXPECT_EQ(camera.trace().count(CallKind::GetNumNodes), 0u);
	EXPECT_EQ(ProbeMarker, 0u);

	auto requests = sensorWriteRequests();
	ASSERT_EQ(requests.size(), 1u);
	EXPECT_TRUE(requests[0].set == PrimaryPropertySet);
	// The arguments are 32-bit fields from byte 24 on: register address, value, data width and
	// slave byte.
	EXPECT_EQ(Field32(requests[0].sent, 24), 0x0100u);
	EXPECT_EQ(Field32(requests[0].sent, 28), 0x12340001u);
	EXPECT_EQ(Field32(requests[0].sent, 32), 1u);
	EXPECT_EQ(Field32(requests[0].sent, 36), uint32_t(Sensor16Slave));
}

// The driver gets the caller's width of 300 unchanged. The master cuts it to its low 8 bits, 300 -
// 256 = 44, and then to 2, so the command counts four bytes, 0xC0.
TEST_F(I2cRegisterTest, RefusedWriteGoesToTheMasterWithTheClampedWidth)
{
	// A driver without the service, and one that serves it but refuses a length of 300.
	for (bool service : {false, true}) {
		board.setSensorWriteService(service);
		camera.trace().clear();
		// The two passes write different values, so bytes left in the sensor by the first cannot
		// satisfy the second.
		uint32_t value = service ? 0xBEEF : 0xCAFE;
		ASSERT_EQ(CustomI2CBufferWrite(0x3500, 2, &value, 300, Sensor16Slave, device()), 1);
		auto requests = sensorWriteRequests();
		ASSERT_EQ(requests.size(), 2u); // primary, then secondary
		for (const sim::Call &request : requests)
			EXPECT_EQ(Field32(request.sent, 32), 300u);
		Window window = {0x35, 0x00, uint8_t(value >> 8), uint8_t(value), 0x00};
		EXPECT_EQ(loaded(), (std::vector<LoadedTransaction>{{0xC0, window}}));
		EXPECT_EQ(sensor16.peek(0x3500), uint8_t(value >> 8));
		EXPECT_EQ(sensor16.peek(0x3501), uint8_t(value));
	}
}

// A node list and the faults to inject, with the marker and the number of node scans expected
// after one register read.
struct ProbeCase {
	const char *name;
	std::vector<sim::TopologyNode> nodes;
	bool testReadsFail;
	bool secondScanFails;
	uint32_t marker;
	size_t scans;
};

class I2cProbeTest : public I2cTest, public ::testing::WithParamInterface<ProbeCase>
{
protected:
	// Each scan asks for the number of nodes once, so counting those calls counts scans.
	size_t scans() const { return camera.trace().count(CallKind::GetNumNodes); }
};

sim::TopologyNode Unit()
{
	return {KSNODETYPE_DEV_SPECIFIC, true};
}
// Fills positions ahead of Unit(), as the node's index matters: three of these put the unit at
// node 3.
sim::TopologyNode Other()
{
	return {sim::NodeTypeCameraTerminal, false};
}

// A read of the ChipId register on either channel, as the probe's test read sends it.
bool IsTestRead(const sim::Call &call)
{
	// The size test comes first so that the byte accesses stay in range. The register address
	// travels low byte first, 0x1F 0x10 for 0x101F.
	if (call.kind == CallKind::KsProperty && call.sent.size() == 4)
		return call.sent[0] == 0x1F && call.sent[1] == 0x10 && call.sent[3] == 0xFF;
	if (call.kind == CallKind::PropertySetSet && call.id == ReadProperty)
		return Field32(call.sent, 24) == ChipIdRegister;
	return false;
}

TEST_P(I2cProbeTest, MarkerAfterTheProbe)
{
	const ProbeCase &c = GetParam();
	camera.config().nodes = c.nodes;
	int numNodesCalls = 0;
	// The hook sees each call: a result makes that call fail, and nullopt lets it through.
	camera.faults().custom = [&](const sim::Call &call) -> std::optional<HRESULT> {
		if (c.testReadsFail && IsTestRead(call))
			return E_FAIL;
		// The counter runs over the whole test, so just the second scan can fail, and the later
		// register read is not disturbed.
		if (call.kind == CallKind::GetNumNodes && ++numNodesCalls == 2 && c.secondScanFails)
			return E_FAIL;
		return std::nullopt;
	};
	uint32_t value = 0;
	// Nothing that the probe finds changes the transaction that follows.
	ASSERT_EQ(CustomI2CBufferRead(0x3000, 2, &value, 2, Sensor16Slave, device()), 1);
	EXPECT_EQ(value, sim::DefaultSensorChipId);
	EXPECT_EQ(ProbeMarker, c.marker);
	EXPECT_EQ(scans(), c.scans);

	// Only a marker of 0 leaves the probe due.
	ASSERT_EQ(CustomI2CBufferRead(0x3000, 2, &value, 2, Sensor16Slave, device()), 1);
	// The trace is not cleared between the reads, so the count is a running total: with marker 0
	// both phases of the second read scan again, and 2 becomes 4.
	EXPECT_EQ(scans(), c.marker == 0 ? c.scans * 2 : c.scans);
}

// A failing test read causes a second scan. The marker is then the unit's node, 3, or 2 when that
// scan finds no unit or fails itself. With a working test read and no unit it is 1 after a single
// scan. A unit at node 0 gives marker 0, which reads as not yet probed.
INSTANTIATE_TEST_SUITE_P(
    Topologies, I2cProbeTest,
    ::testing::Values(
        ProbeCase{"UnitFound", {Other(), Unit()}, false, false, 1, 1},
        ProbeCase{"NoUnitTestReadWorks", {Other()}, false, false, 1, 1},
        ProbeCase{"NoUnitTestReadFails", {Other()}, true, false, 2, 2},
        // Still due, so the address phase of the read probes once more.
        ProbeCase{"UnitAtNodeZero", {Unit(), Other()}, false, false, 0, 2},
        ProbeCase{
            "UnitFoundTwiceTestReadFails", {Other(), Other(), Other(), Unit()}, true, false, 3, 2},
        ProbeCase{
            "NodeThreeThenSecondScanFails", {Other(), Other(), Other(), Unit()}, true, true, 2, 2}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tevra::test
