// The simulated SPI engine: chip select, byte transfers, ready polls, plain registers.
#include "sim/spi_engine.h"

#include <gtest/gtest.h>

#include "sim/board.h"

namespace tevra::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Drives the engine through the camera's registers, as a host would, and checks it against the
// flash's command log and the engine's count of clocked bytes.
class SimSpiEngineTest : public ::testing::Test
{
protected:
	// The flash logs commands only on a board that records; without record(true) the command
	// counts below would stay at zero.
	SimSpiEngineTest() : flash(board.fitFlash(sim::DefaultFlashPart())) { board.record(true); }

	uint8_t read(uint16_t address) { return board.camera().registers().read(address); }
	void write(uint16_t address, uint8_t value)
	{
		board.camera().registers().write(address, value);
	}
	// Loads the byte first, then sets start bit 0; the transfer register is what clocks, so the
	// reverse order would shift out the previous Tx value.
	void send(uint8_t byte)
	{
		write(sim::SpiTxRegister, byte);
		write(sim::SpiTransferRegister, 0x01);
	}
	// Start bit 1 clocks one dummy byte out and leaves what came in on MISO in the Rx register.
	uint8_t receive()
	{
		write(sim::SpiTransferRegister, 0x02);
		return read(sim::SpiRxRegister);
	}

	// Declared before flash, because members are initialised in this order and flash refers to a
	// part that this board fits.
	sim::Board board;
	sim::SpiFlash &flash;
};

struct SelectCase {
	const char *name;
	std::vector<std::pair<uint16_t, uint8_t>> writes;
	bool active;
	size_t commands; // selections the flash saw
};

class ChipSelectTest : public SimSpiEngineTest, public ::testing::WithParamInterface<SelectCase>
{
};

// The flash must see a selection exactly when both conditions become true, whichever register is
// written last.
TEST_P(ChipSelectTest, IsActiveOnlyWhileEnabledAndSelected)
{
	const SelectCase &c = GetParam();
	for (auto [address, value] : c.writes)
		write(address, value);
	EXPECT_EQ(board.spiEngine().chipSelectActive(), c.active);
	EXPECT_EQ(flash.commands().size(), c.commands);
}

// Chip select is active low: bit 0 of 0x1091 clear selects, bit 0 of 0x1080 set enables. The log
// gains its entry when a selection opens, so a still active case already counts 1. In
// ReenableStartsANewOne 0x1091 stays 0 throughout, so enabling again opens a second selection: 2.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ChipSelectTest,
    ::testing::Values(
        SelectCase{"ReleasedAtReset", {}, false, 0},
        SelectCase{"SelectWhileDisabled", {{0x1091, 0x00}}, false, 0},
        SelectCase{"EnableThenSelect", {{0x1080, 0x01}, {0x1091, 0x00}}, true, 1},
        SelectCase{"SelectThenEnable", {{0x1091, 0x00}, {0x1080, 0x01}}, true, 1},
        SelectCase{
            "DisableEndsTheCommand", {{0x1080, 0x01}, {0x1091, 0x00}, {0x1080, 0x00}}, false, 1},
        SelectCase{"ReenableStartsANewOne",
                   {{0x1080, 0x01}, {0x1091, 0x00}, {0x1080, 0x00}, {0x1080, 0x01}},
                   true,
                   2},
        SelectCase{"OnlyBitZeroCounts", {{0x1080, 0xFF}, {0x1091, 0xFE}}, true, 1},
        SelectCase{"Release", {{0x1080, 0x01}, {0x1091, 0x00}, {0x1091, 0x01}}, false, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// The flash acts on a write enable when it is deselected, and switching the engine off releases
// chip select just as writing 0x1091 does.
TEST_F(SimSpiEngineTest, DisablingTheEngineCompletesTheFlashCommand)
{
	write(sim::SpiEnableRegister, 0x01);
	write(sim::SpiChipSelectRegister, 0x00);
	send(0x06);
	EXPECT_EQ(flash.status() & parts::FlashStatusWel, 0) << "takes effect at deselect";
	write(sim::SpiEnableRegister, 0x00);
	EXPECT_EQ(flash.status() & parts::FlashStatusWel, parts::FlashStatusWel);
}

TEST_F(SimSpiEngineTest, SendShiftsOutTxAndReceiveShiftsOutTheDummyByte)
{
	write(sim::SpiEnableRegister, 0x01);
	write(sim::SpiChipSelectRegister, 0x00);
	// A marker that differs from what MISO would give, so that a send which overwrote Rx would
	// show.
	write(sim::SpiRxRegister, 0x5C);
	send(0x9F);
	EXPECT_EQ(read(sim::SpiRxRegister), 0x5C) << "a send keeps what came in to itself";
	// Braced initialisers are evaluated left to right, so the three receives are clocked in the
	// order they are listed.
	Bytes answer = {receive(), receive(), receive()};
	write(sim::SpiChipSelectRegister, 0x01);
	EXPECT_EQ(answer, (Bytes{0xC2, 0x20, 0x13}));
	ASSERT_EQ(flash.commands().size(), 1u);
	EXPECT_EQ(flash.commands()[0].bytes,
	          (Bytes{0x9F, sim::SpiDummyByte, sim::SpiDummyByte, sim::SpiDummyByte}));
	// One send and three receives.
	EXPECT_EQ(board.spiEngine().bytesClocked(), 4u);
}

// Bits 0 and 1 start a transfer and read back as 0; bit 7 is kept. 0x81 clocks one byte and 0x03,
// with both start bits, only one more, which makes 2. Bytes count even though no chip is selected.
TEST_F(SimSpiEngineTest, StartBitsClearThemselvesAndOtherBitsHold)
{
	write(sim::SpiEnableRegister, 0x01);
	write(sim::SpiTransferRegister, 0x81);
	EXPECT_EQ(read(sim::SpiTransferRegister), 0x80);
	write(sim::SpiTransferRegister, 0x03);
	EXPECT_EQ(read(sim::SpiTransferRegister), 0x00);
	EXPECT_EQ(board.spiEngine().bytesClocked(), 2u);
}

// Chip select is written low here, yet with the engine off the flash sees neither a selection nor
// a byte.
TEST_F(SimSpiEngineTest, NothingIsClockedWhileDisabled)
{
	write(sim::SpiChipSelectRegister, 0x00);
	send(0x06);
	receive();
	EXPECT_EQ(board.spiEngine().bytesClocked(), 0u);
	EXPECT_TRUE(flash.commands().empty());
}

TEST_F(SimSpiEngineTest, WithoutADeviceMisoReadsHigh)
{
	board.removeFlash();
	write(sim::SpiEnableRegister, 0x01);
	write(sim::SpiChipSelectRegister, 0x00);
	send(0x9F);
	EXPECT_EQ(receive(), 0xFF);
}

// notReadyPolls is how many status reads after a start answer 0x00 before the byte counts as done;
// nullopt means it never does.
struct ReadyCase {
	const char *name;
	std::optional<unsigned> notReadyPolls;
	Bytes statusReads; // after one start
};

class SpiReadyTest : public SimSpiEngineTest, public ::testing::WithParamInterface<ReadyCase>
{
};

TEST_P(SpiReadyTest, StatusReportsTheByteDoneAfterItsPolls)
{
	const ReadyCase &c = GetParam();
	board.spiEngine().setNotReadyPolls(c.notReadyPolls);
	// The condition asks whether a number is present, not whether it is nonzero: with 0 polls the
	// idle status is still 0x01.
	EXPECT_EQ(read(sim::SpiStatusRegister), c.notReadyPolls ? 0x01 : 0x00) << "idle";
	write(sim::SpiEnableRegister, 0x01);
	send(0x00);
	Bytes reads;
	for (size_t i = 0; i < c.statusReads.size(); ++i)
		reads.push_back(read(sim::SpiStatusRegister));
	EXPECT_EQ(reads, c.statusReads);
}

// With 2 polls the reads after one start give 0, 0, 1, 1: ready stays set once reached. The idle
// read before the start uses up none of them.
INSTANTIATE_TEST_SUITE_P(Engines, SpiReadyTest,
                         ::testing::Values(ReadyCase{"AtOnce", 0, {0x01, 0x01}},
                                           ReadyCase{"AfterTwoPolls", 2, {0x00, 0x00, 0x01, 0x01}},
                                           ReadyCase{"Never", std::nullopt, {0x00, 0x00, 0x00}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SimSpiEngineTest, ReadCommandMirrorsAndUnusedRegistersOnlyHoldTheirValue)
{
	write(sim::SpiEnableRegister, 0x01);
	write(sim::SpiChipSelectRegister, 0x00);
	// The low address byte differs for each register, so two registers sharing storage would fail
	// the read-back.
	for (uint16_t address : {0x1085, 0x1088, 0x1089, 0x108A, 0x108B, 0x1090})
		write(address, uint8_t(address));
	for (uint16_t address : {0x1085, 0x1088, 0x1089, 0x108A, 0x108B, 0x1090})
		EXPECT_EQ(read(address), uint8_t(address));
	write(sim::SpiStatusRegister, 0x00);
	EXPECT_EQ(read(sim::SpiStatusRegister), 0x01) << "status is read-only";
	EXPECT_EQ(board.spiEngine().bytesClocked(), 0u);
	// The selection made above already has its log entry, so back() is valid; it must have
	// gathered no bytes.
	EXPECT_TRUE(flash.commands().back().bytes.empty());
}

} // namespace
} // namespace tevra::test
