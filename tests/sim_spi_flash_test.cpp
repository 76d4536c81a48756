// The simulated SPI NOR flash, driven through SpiDevice as the engine and the firmware do.
#include "sim/spi_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "sim/stand_in_parts.h"

namespace tevra::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Longer than any operation of any part at its maximum time.
constexpr uint64_t Settle = 3'000'000;

// One flash on a virtual clock of its own. Time stands still during commands and moves only
// through advanceUs, so a test decides exactly when an operation ends.
class FlashBench
{
public:
	explicit FlashBench(const std::string &partName)
	    : flash(*sim::FindFlashPart(partName), clock)
	{
		// Needed by tests that look through flash.commands() afterwards.
		flash.recordCommands(true);
	}
	// One command: select, the bytes, deselect; what came back on MISO.
	Bytes run(const Bytes &bytes)
	{
		// Gets one entry per byte sent, so an answer has the length of its command and starts with
		// what MISO showed during the opcode.
		Bytes in;
		flash.select();
		for (uint8_t byte : bytes)
			in.push_back(flash.transfer(byte));
		flash.deselect();
		return in;
	}
	// Element 0 is clocked in while the opcode goes out; the status follows in element 1. This
	// also works while the flash is busy, when other commands are dropped.
	uint8_t status() { return run({0x05, 0xFF})[1]; }
	Bytes read(uint32_t address, size_t count)
	{
		// Sized once: growing a 4-byte vector trips a false -Warray-bounds of mingw's
		// x86-64 g++ 12 at -O3.
		Bytes command(4 + count, 0xFF);
		// Opcode 0x03 and a 24-bit address, high byte first: 0x012345 is sent as 01 23 45. The
		// 0xFF bytes after it only supply clocks for the data.
		command[0] = 0x03;
		command[1] = uint8_t(address >> 16);
		command[2] = uint8_t(address >> 8);
		command[3] = uint8_t(address);
		Bytes in = run(command);
		// Drops the four bytes that came in during opcode and address, leaving exactly count data
		// bytes.
		return Bytes(in.begin() + 4, in.end());
	}

	// Must stay above flash: the constructor hands the clock to the flash, so it has to be built
	// first and destroyed last.
	sim::VirtualClock clock;
	sim::SpiFlash flash;
};

// Expected bytes from address on. Many regions lie across the edge of a page or erase unit, so
// that they prove both that the change reached the edge and that it stopped there.
struct Region {
	uint32_t address;
	Bytes bytes;
};

// A run of commands with time to finish after each, and what the flash holds afterwards.
struct ScenarioCase {
	const char *name;
	const char *part;
	// Chosen so that the operation can be seen: programming only clears bits and so needs 0xFF
	// beneath it, erasing sets them and needs 0x00.
	uint8_t fill;                      // every byte before the first command
	std::optional<uint8_t> protection; // block-protect bits, else the part's power-up value
	// Each inner list is one selection, from chip select low to high. Splitting or joining lists
	// changes the meaning, as many commands are taken only with their exact length.
	std::vector<Bytes> commands;
	std::vector<Region> expect;
	// Compared as a whole byte, so it also covers protection bits, a leftover write enable and, on
	// one part, the WP# level.
	uint8_t statusAfter;
};

// Runs the tables below, which share this one body: a new case needs only a new entry with a name
// unique within its table.
class FlashScenarioTest : public ::testing::TestWithParam<ScenarioCase>
{
};

TEST_P(FlashScenarioTest, EndsWithTheseContentsAndStatus)
{
	const ScenarioCase &c = GetParam();
	FlashBench bench(c.part);
	// Writes the array directly, past write enable and protection, so the starting contents do not
	// depend on the commands under test.
	std::fill(bench.flash.contents().begin(), bench.flash.contents().end(), c.fill);
	// Asks whether a value is given, so 0 clears the protection while nullopt keeps the power-up
	// value. On bf48-64k that difference decides whether anything can be programmed.
	if (c.protection)
		bench.flash.setProtection(*c.protection);
	for (const Bytes &command : c.commands) {
		bench.run(command);
		// Without this pause the next command would meet a busy flash and be dropped. It follows
		// the last command too, so the final status shows no operation in progress.
		bench.clock.advanceUs(Settle);
	}
	for (const Region &region : c.expect) {
		const auto &contents = bench.flash.contents();
		// Has to stop the test, not just report: the iterators built next would run past the end
		// of the contents.
		ASSERT_LE(region.address + region.bytes.size(), contents.size());
		EXPECT_EQ(Bytes(contents.begin() + region.address,
		                contents.begin() + region.address + region.bytes.size()),
		          region.bytes)
		    << "at 0x" << std::hex << region.address;
	}
	// Read last, and on purpose as a command through the SPI interface, not from the model's own
	// status().
	EXPECT_EQ(bench.status(), c.statusAfter);
}

constexpr uint8_t Erased = 0xFF;
constexpr uint8_t Zero = 0x00;
// Write enable latch. It remains in statusAfter where a command was refused without using it up,
// and for as long as auto address increment mode lasts.
constexpr uint8_t Wel = 0x02;

// Worked values: programming ANDs into the array, so 0xF0 then 0x3C leaves 0x30. A write of four
// bytes at 0x1FE puts A1 A2 at 0x1FE and 0x1FF, then A3 A4 at 0x100, the start of the same
// 256-byte page; 0x200 stays 0xFF. On the 64 KiB part 0x071234 loses the bits above 16 and becomes
// 0x1234. ProgramClearsWriteEnable sends one 0x06 for two programs, so the second changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Programming, FlashScenarioTest,
    ::testing::Values(
        ScenarioCase{"PageProgram",
                     "c22013-512k",
                     Erased,
                     0,
                     {{0x06}, {0x02, 0x00, 0x01, 0x00, 0xF0, 0x0F}},
                     {{0x100, {0xF0, 0x0F, 0xFF}}},
                     0x00},
        ScenarioCase{
            "ProgrammingOnlyClearsBits",
            "c22013-512k",
            Erased,
            0,
            {{0x06}, {0x02, 0x00, 0x01, 0x00, 0xF0}, {0x06}, {0x02, 0x00, 0x01, 0x00, 0x3C}},
            {{0x100, {0x30}}},
            0x00},
        ScenarioCase{"PastThePageEndWrapsToItsStart",
                     "c22013-512k",
                     Erased,
                     0,
                     {{0x06}, {0x02, 0x00, 0x01, 0xFE, 0xA1, 0xA2, 0xA3, 0xA4}},
                     {{0x100, {0xA3, 0xA4, 0xFF}}, {0x1FE, {0xA1, 0xA2, 0xFF}}},
                     0x00},
        ScenarioCase{"AddressBitsAboveTheSizeAreNotDecoded",
                     "c22010-64k",
                     Erased,
                     0,
                     {{0x06}, {0x02, 0x07, 0x12, 0x34, 0x55}},
                     {{0x1234, {0x55}}},
                     0x00},
        ScenarioCase{"ProgramWithoutWriteEnableDoesNothing",
                     "c22013-512k",
                     Erased,
                     0,
                     {{0x02, 0x00, 0x01, 0x00, 0x00}},
                     {{0x100, {0xFF}}},
                     0x00},
        ScenarioCase{"ProgramClearsWriteEnable",
                     "c22013-512k",
                     Erased,
                     0,
                     {{0x06}, {0x02, 0x00, 0x01, 0x00, 0x00}, {0x02, 0x00, 0x01, 0x01, 0x00}},
                     {{0x100, {0x00, 0xFF}}},
                     0x00},
        ScenarioCase{"WriteDisableClearsWriteEnable",
                     "c22013-512k",
                     Erased,
                     0,
                     {{0x06}, {0x04}, {0x02, 0x00, 0x01, 0x00, 0x00}},
                     {{0x100, {0xFF}}},
                     0x00},
        ScenarioCase{"ProgramWithoutDataKeepsWriteEnable",
                     "c22013-512k",
                     Erased,
                     0,
                     {{0x06}, {0x02, 0x00, 0x01, 0x00}},
                     {{0x100, {0xFF}}},
                     Wel},
        ScenarioCase{"WriteEnableWithExtraBytesIsNotTaken",
                     "c22013-512k",
                     Erased,
                     0,
                     {{0x06, 0x00}},
                     {},
                     0x00},
        ScenarioCase{"ByteProgramPartTakesTheFirstByteOnly",
                     "bf48-64k",
                     Erased,
                     0,
                     {{0x06}, {0x02, 0x00, 0x01, 0x00, 0x11, 0x22}},
                     {{0x100, {0x11, 0xFF}}},
                     0x00}),
    [](const auto &info) { return std::string(info.param.name); });

// The address may lie anywhere in the unit; the low bits are dropped. 0x012345 with a 4 KiB unit
// erases 0x12000 to 0x12FFF, with 64 KiB 0x10000 to 0x1FFFF. 0x009ABC with 0x52 erases 0x8000 to
// 0xFFFF on ef3010-64k but all of c22210-64k, as the unit belongs to the part and not to the
// opcode. An unknown opcode, a wrong length or a guarded block leaves both the zeros and the write
// enable latch as they were.
INSTANTIATE_TEST_SUITE_P(
    Erasing, FlashScenarioTest,
    ::testing::Values(ScenarioCase{"SectorIs4KiB",
                                   "c22013-512k",
                                   Zero,
                                   0,
                                   {{0x06}, {0x20, 0x01, 0x23, 0x45}},
                                   {{0x11FFF, {0x00, 0xFF}}, {0x12FFF, {0xFF, 0x00}}},
                                   0x00},
                      ScenarioCase{"BlockIs64KiBOnTheLargeParts",
                                   "c22013-512k",
                                   Zero,
                                   0,
                                   {{0x06}, {0xD8, 0x01, 0x23, 0x45}},
                                   {{0x0FFFF, {0x00, 0xFF}}, {0x1FFFF, {0xFF, 0x00}}},
                                   0x00},
                      ScenarioCase{"BlockIsTheWhole64KiBPart",
                                   "c22010-64k",
                                   Zero,
                                   0,
                                   {{0x06}, {0xD8, 0x00, 0x9A, 0xBC}},
                                   {{0x0000, {0xFF}}, {0xFFFF, {0xFF}}},
                                   0x00},
                      ScenarioCase{"HalfBlockIs32KiBOnEF3010",
                                   "ef3010-64k",
                                   Zero,
                                   0,
                                   {{0x06}, {0x52, 0x00, 0x9A, 0xBC}},
                                   {{0x7FFF, {0x00, 0xFF}}, {0xFFFF, {0xFF}}},
                                   0x00},
                      ScenarioCase{"HalfBlockIs64KiBOnC22210",
                                   "c22210-64k",
                                   Zero,
                                   0,
                                   {{0x06}, {0x52, 0x00, 0x9A, 0xBC}},
                                   {{0x0000, {0xFF}}, {0xFFFF, {0xFF}}},
                                   0x00},
                      ScenarioCase{"C84010HasNoD8",
                                   "c84010-64k",
                                   Zero,
                                   0,
                                   {{0x06}, {0xD8, 0x00, 0x10, 0x00}},
                                   {{0x1000, {0x00}}},
                                   Wel},
                      ScenarioCase{"ChipEraseClearsTheWholePart",
                                   "c22013-512k",
                                   Zero,
                                   0,
                                   {{0x06}, {0xC7}},
                                   {{0x00000, {0xFF}}, {0x7FFFF, {0xFF}}},
                                   0x00},
                      ScenarioCase{"ChipEraseTakesNoAddress",
                                   "c22013-512k",
                                   Zero,
                                   0,
                                   {{0x06}, {0x60, 0x00, 0x00, 0x00}},
                                   {{0x00000, {0x00}}},
                                   Wel},
                      ScenarioCase{"ChipEraseIsRefusedWhileABlockIsGuarded",
                                   "c22013-512k",
                                   Zero,
                                   0x04,
                                   {{0x06}, {0x60}},
                                   {{0x00000, {0x00}}},
                                   0x04 | Wel},
                      ScenarioCase{"SixtyTwoErasesThe1F6501",
                                   "1f6501-64k",
                                   Zero,
                                   0,
                                   {{0x06}, {0x62}},
                                   {{0x0000, {0xFF}}, {0xFFFF, {0xFF}}},
                                   0x10}, // bit 4: WP# is high
                      ScenarioCase{"ByteProgramPartHasNoC7",
                                   "bf48-64k",
                                   Zero,
                                   0,
                                   {{0x06}, {0xC7}},
                                   {{0x0000, {0x00}}},
                                   Wel},
                      ScenarioCase{"D7IsTheSectorEraseOfThe9DFamily",
                                   "9d207c-64k",
                                   Zero,
                                   0,
                                   {{0x06}, {0xD7, 0x00, 0x12, 0x34}},
                                   {{0x0FFF, {0x00, 0xFF}}, {0x1FFF, {0xFF, 0x00}}},
                                   0x00},
                      ScenarioCase{"PartWithout20IgnoresIt",
                                   "202011-128k",
                                   Zero,
                                   0,
                                   {{0x06}, {0x20, 0x00, 0x10, 0x00}},
                                   {{0x1000, {0x00}}},
                                   Wel},
                      ScenarioCase{"EraseWithAShortAddressIsNotTaken",
                                   "c22013-512k",
                                   Zero,
                                   0,
                                   {{0x06}, {0x20, 0x00, 0x10}},
                                   {{0x0000, {0x00}}},
                                   Wel},
                      ScenarioCase{"EraseWithoutWriteEnableDoesNothing",
                                   "c22013-512k",
                                   Zero,
                                   0,
                                   {{0x20, 0x00, 0x10, 0x00}},
                                   {{0x1000, {0x00}}},
                                   0x00}),
    [](const auto &info) { return std::string(info.param.name); });

// c22013-512k: BP level 1 guards the top 64 KiB. bf48-64k powers up with all of it guarded.
INSTANTIATE_TEST_SUITE_P(
    Protection, FlashScenarioTest,
    ::testing::Values(
        ScenarioCase{
            "GuardedPageIsNotProgrammed",
            "c22013-512k",
            Erased,
            0x04,
            {{0x06}, {0x02, 0x07, 0x00, 0x00, 0x00}, {0x06}, {0x02, 0x06, 0xFF, 0xFF, 0x00}},
            {{0x6FFFF, {0x00}}, {0x70000, {0xFF}}},
            0x04},
        ScenarioCase{"BlockOverlappingTheGuardIsNotErased",
                     "c22013-512k",
                     Zero,
                     0x04,
                     {{0x06}, {0xD8, 0x07, 0x00, 0x00}},
                     {{0x70000, {0x00}}},
                     0x04 | Wel},
        ScenarioCase{"PowerUpProtectionGuardsTheWholePart",
                     "bf48-64k",
                     Erased,
                     std::nullopt,
                     {{0x06}, {0x02, 0x00, 0x00, 0x00, 0x00}},
                     {{0x0000, {0xFF}}},
                     0x0C | Wel},
        ScenarioCase{"WriteStatusClearsTheGuard",
                     "c22013-512k",
                     Erased,
                     0x1C,
                     {{0x06}, {0x01, 0x00}, {0x06}, {0x02, 0x00, 0x00, 0x00, 0x00}},
                     {{0x0000, {0x00}}},
                     0x00},
        ScenarioCase{
            "WriteStatusNeedsWriteEnable", "c22013-512k", Erased, 0x1C, {{0x01, 0x00}}, {}, 0x1C},
        ScenarioCase{"WriteStatusKeepsOnlyItsWritableBits",
                     "c22013-512k",
                     Erased,
                     0,
                     {{0x06}, {0x01, 0xFF}},
                     {},
                     0x9C},
        ScenarioCase{"WriteStatusNeeds50OnTheByteProgramPart",
                     "bf48-64k",
                     Erased,
                     std::nullopt,
                     {{0x06}, {0x01, 0x00}},
                     {},
                     0x0C | Wel},
        ScenarioCase{"FiftyThenWriteStatusOpensIt",
                     "bf48-64k",
                     Erased,
                     std::nullopt,
                     {{0x06}, {0x50}, {0x01, 0x00}},
                     {},
                     0x00},
        ScenarioCase{"FiftyOpensOnlyTheNextCommand",
                     "bf48-64k",
                     Erased,
                     std::nullopt,
                     {{0x06}, {0x50}, {0x05, 0xFF}, {0x01, 0x00}},
                     {},
                     0x0C | Wel},
        ScenarioCase{"FiftyAloneOpensOneWrite",
                     "bf48-64k",
                     Erased,
                     std::nullopt,
                     {{0x50}, {0x01, 0x00}},
                     {},
                     0x00},
        // SPRL set: the first write clears SPRL alone, the second the block protection.
        ScenarioCase{"SprlTakesAWriteOfItsOwn",
                     "1f6501-64k",
                     Erased,
                     0x84,
                     {{0x06}, {0x01, 0x00}},
                     {},
                     0x04 | 0x10},
        ScenarioCase{"SecondWriteClearsTheRest",
                     "1f6501-64k",
                     Erased,
                     0x84,
                     {{0x06}, {0x01, 0x00}, {0x06}, {0x01, 0x00}, {0x06}, {0x02, 0, 0, 0, 0}},
                     {{0x0000, {0x00}}},
                     0x10},
        ScenarioCase{"WhileSprlIsSetNothingIsProgrammed",
                     "1f6501-64k",
                     Erased,
                     0x84,
                     {{0x06}, {0x01, 0x00}, {0x06}, {0x02, 0, 0, 0, 0}},
                     {{0x0000, {0xFF}}},
                     0x04 | 0x10 | Wel},
        ScenarioCase{"AnyBlockProtectValueGuardsAllOfEF3010",
                     "ef3010-64k",
                     Erased,
                     0x04,
                     {{0x06}, {0x02, 0x00, 0x00, 0x00, 0x00}},
                     {{0x0000, {0xFF}}},
                     0x04 | Wel},
        ScenarioCase{
            "TopOrBottom64KiBOfEF3011",
            "ef3011-128k",
            Erased,
            0x24, // TB with BP value 1: the bottom 64 KiB
            {{0x06}, {0x02, 0x00, 0xFF, 0xFF, 0x00}, {0x06}, {0x02, 0x01, 0x00, 0x00, 0x00}},
            {{0x0FFFF, {0xFF}}, {0x10000, {0x00}}},
            0x24}),
    [](const auto &info) { return std::string(info.param.name); });

// bf48-64k with its protection cleared.
INSTANTIATE_TEST_SUITE_P(
    AutoAddressIncrement, FlashScenarioTest,
    ::testing::Values(
        ScenarioCase{"EachAfCarriesTheNextByte",
                     "bf48-64k",
                     Erased,
                     0,
                     {{0x06}, {0xAF, 0x00, 0x01, 0x00, 0x11}, {0xAF, 0x22}, {0xAF, 0x33}, {0x04}},
                     {{0x100, {0x11, 0x22, 0x33, 0xFF}}},
                     0x00},
        ScenarioCase{"NeedsWriteEnable",
                     "bf48-64k",
                     Erased,
                     0,
                     {{0xAF, 0x00, 0x01, 0x00, 0x11}},
                     {{0x100, {0xFF}}},
                     0x00},
        ScenarioCase{"ModeShowsInStatusAndIgnoresOtherCommands",
                     "bf48-64k",
                     Erased,
                     0,
                     {{0x06},
                      {0xAF, 0x00, 0x01, 0x00, 0x11},
                      {0x20, 0x00, 0x00, 0x00},
                      {0x02, 0x00, 0x02, 0x00, 0x00},
                      {0xAF, 0x22}},
                     {{0x100, {0x11, 0x22, 0xFF}}, {0x200, {0xFF}}},
                     0x40 | Wel},
        ScenarioCase{"WriteDisableEndsTheMode",
                     "bf48-64k",
                     Erased,
                     0,
                     {{0x06}, {0xAF, 0x00, 0x01, 0x00, 0x11}, {0x04}, {0xAF, 0x22}},
                     {{0x100, {0x11, 0xFF}}},
                     0x00},
        // With no data, the address and 0x04 in one selection program 0x04 there.
        ScenarioCase{"WriteDisableInsideTheFirstCommandIsData",
                     "bf48-64k",
                     Erased,
                     0,
                     {{0x06}, {0xAF, 0x00, 0x01, 0x00, 0x04}},
                     {{0x100, {0x04}}},
                     0x40 | Wel},
        ScenarioCase{"NotOnPagedParts",
                     "c22013-512k",
                     Erased,
                     0,
                     {{0x06}, {0xAF, 0x00, 0x01, 0x00, 0x11}},
                     {{0x100, {0xFF}}},
                     Wel}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SpiFlashTest, OnlyTheLastPageOfAnOverlongProgramIsKept)
{
	FlashBench bench("c22013-512k");
	// 0x000100 is the start of a 256-byte page, so the 260 data bytes added below run four past
	// its end.
	Bytes command = {0x02, 0x00, 0x01, 0x00};
	for (unsigned i = 0; i < 260; ++i)
		command.push_back(uint8_t(i));
	// Protection is not cleared here: c22013-512k powers up with nothing guarded.
	bench.run({0x06});
	bench.run(command);
	Bytes expected(256);
	for (unsigned i = 0; i < 256; ++i)
		expected[i] = uint8_t(i < 4 ? 256 + i : i);
	EXPECT_EQ(
	    Bytes(bench.flash.contents().begin() + 0x100, bench.flash.contents().begin() + 0x200),
	    expected);
}

// Both durations are written out here and not taken from the catalog, so a changed catalog entry
// makes the test fail.
struct BusyCase {
	const char *name;
	const char *part;
	Bytes command;
	uint64_t typicalUs;
	uint64_t maximumUs;
};

class FlashBusyTest : public ::testing::TestWithParam<BusyCase>
{
};

// Pins the end of an operation to the microsecond, once with typical and once with maximum times.
// Each round builds a new bench, so no state carries over.
TEST_P(FlashBusyTest, IsBusyForItsDatasheetTime)
{
	const BusyCase &c = GetParam();
	for (bool maximum : {false, true}) {
		FlashBench bench(c.part);
		// bf48-64k powers up fully guarded; its program and erase would be refused and the flash
		// would never become busy.
		bench.flash.setProtection(0);
		// Set before the command is sent, so that the operation starts with the chosen duration.
		bench.flash.useMaximumTimes(maximum);
		uint64_t duration = maximum ? c.maximumUs : c.typicalUs;
		bench.run({0x06});
		uint64_t start = bench.clock.nowUs();
		bench.run(c.command);
		// One microsecond short of the end. For the byte program of 14 us the status is read at 13
		// us, still busy, and again at 14 us, done.
		bench.clock.advanceUs(duration - 1);
		// Bit 0 is busy and bit 1 the write enable latch: the latch stays set during the operation
		// and both clear together at its end. The mask leaves out bits that differ between parts.
		EXPECT_EQ(bench.status() & 0x03, 0x03) << "maximum " << maximum;
		bench.clock.advanceUs(1);
		EXPECT_EQ(bench.status() & 0x03, 0x00) << "maximum " << maximum;
		// Holds only because transfers and status reads take no virtual time; if they did, the two
		// checks above would miss the boundary.
		EXPECT_EQ(bench.clock.nowUs() - start, duration);
	}
}

// 0xD8 appears twice with different times because the time belongs to the part's own erase unit: 1
// s on c22013-512k, 0.5 s on 202011-128k. WriteStatus is here since it makes the flash busy as
// well, so a program sent right after it would be lost.
INSTANTIATE_TEST_SUITE_P(
    Operations, FlashBusyTest,
    ::testing::Values(BusyCase{"PageProgram", "c22013-512k", {0x02, 0, 0, 0, 0}, 1400, 5000},
                      BusyCase{"SectorErase", "c22013-512k", {0x20, 0, 0, 0}, 60000, 120000},
                      BusyCase{"BlockErase64K", "c22013-512k", {0xD8, 0, 0, 0}, 1000000, 2000000},
                      BusyCase{"BlockErase32K", "202011-128k", {0xD8, 0, 0, 0}, 500000, 1000000},
                      BusyCase{"WriteStatus", "c22013-512k", {0x01, 0x00}, 5000, 15000},
                      BusyCase{"ByteProgram", "bf48-64k", {0x02, 0, 0, 0, 0}, 14, 20},
                      BusyCase{
                          "ByteProgramPartSectorErase", "bf48-64k", {0x20, 0, 0, 0}, 18000, 25000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SpiFlashTest, WhileBusyOnlyReadStatusIsTaken)
{
	FlashBench bench("c22013-512k");
	// Outside the 4 KiB sector erased below, and not 0xFF, so a read that was refused can be told
	// from one that was answered.
	bench.flash.contents()[0x2000] = 0x5A;
	bench.run({0x06});
	// No time passes after this, so the flash stays busy for the commands that follow.
	bench.run({0x20, 0x00, 0x00, 0x00});
	EXPECT_EQ(bench.read(0x2000, 2), (Bytes{0xFF, 0xFF})) << "a read gets no answer";
	bench.run({0x06});
	bench.run({0x9F, 0xFF});
	// Busy, plus the latch from the first write enable, which the erase has not yet cleared.
	EXPECT_EQ(bench.status(), 0x03);
	bench.clock.advanceUs(Settle);
	// Had the second write enable been kept for later, the latch would show here as 0x02.
	EXPECT_EQ(bench.status(), 0x00) << "the write enable sent while busy was dropped";
	// The same read is answered now, and shows that the erase left the neighbouring sector alone.
	EXPECT_EQ(bench.read(0x2000, 1), Bytes{0x5A});
	// Counts the dropped read, write enable and 0x9F. Read status was taken while busy and adds
	// nothing.
	size_t ignored = 0;
	for (const sim::FlashCommand &command : bench.flash.commands())
		ignored += command.ignored;
	EXPECT_EQ(ignored, 3u);
}

// The status register is locked only when SRWD is set and the WP# pin is low; either one alone
// leaves it writable.
struct WriteProtectCase {
	const char *name;
	unsigned pin;
	bool srwd;
	std::optional<bool> boardLevel; // the pull on the pin, or nothing: driven low as an output
	bool statusWritten;
};

class WriteProtectTest : public ::testing::TestWithParam<WriteProtectCase>
{
};

TEST_P(WriteProtectTest, SrwdWithWpLowLocksTheStatusRegister)
{
	const WriteProtectCase &c = GetParam();
	FlashBench bench("c22013-512k");
	sim::Gpio gpio;
	// WP# follows whatever level this GPIO pin has, so the part must be wired before the levels
	// set below can matter.
	bench.flash.wireWriteProtect(&gpio, c.pin);
	// 0x1C sets the three block-protect bits and 0x80 is SRWD. The later write of 0x00 tries to
	// clear them all, so one read tells whether it was taken.
	bench.flash.setProtection(uint8_t(0x1C | (c.srwd ? 0x80 : 0)));
	if (c.boardLevel) {
		gpio.setBoardLevel(c.pin, *c.boardLevel);
	} else {
		// Pulled high on purpose: a low WP# can then come only from the pin driving against the
		// pull.
		gpio.setBoardLevel(c.pin, true);
		gpio.write(sim::GpioOutputRegister, 0x00);
		// A set direction bit makes the pin an output; pin 1 gives 0x02. The output level was
		// written as 0 before this, so the pin goes low at once and has no moment of driving high.
		gpio.write(sim::GpioDirectionRegister, uint8_t(1u << c.pin));
	}
	bench.run({0x06});
	bench.run({0x01, 0x00});
	// The status write takes time of its own; read too early, the register would still show the
	// flash busy.
	bench.clock.advanceUs(Settle);
	// 0x9C is 0x80 with 0x1C, the bits under test. A write that was taken leaves 0x00; a locked
	// register still reads 0x9C.
	EXPECT_EQ(bench.status() & 0x9C, c.statusWritten ? 0x00 : (0x1C | (c.srwd ? 0x80 : 0)));
}

// Pins 1 and 5 give the same results, which shows that the model uses the wired pin and not a
// fixed one.
INSTANTIATE_TEST_SUITE_P(Pins, WriteProtectTest,
                         ::testing::Values(WriteProtectCase{"NoSrwdWpLow", 1, false, false, true},
                                           WriteProtectCase{"SrwdWpHigh", 1, true, true, true},
                                           WriteProtectCase{"SrwdWpLow", 1, true, false, false},
                                           WriteProtectCase{"SrwdWpDrivenLow", 1, true,
                                                            std::nullopt, false},
                                           WriteProtectCase{"OtherPinLow", 5, true, false, false},
                                           WriteProtectCase{"OtherPinHigh", 5, true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The answer is as long as the command, one byte in for each byte out, and its first entry is the
// idle 0xFF seen during the opcode.
struct AnswerCase {
	const char *name;
	const char *part;
	Bytes command;
	Bytes answer;
};

class FlashAnswerTest : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(FlashAnswerTest, AnswersOnMisoAsTheBytesAreClocked)
{
	const AnswerCase &c = GetParam();
	FlashBench bench(c.part);
	// Marks both ends of the array: A0 to A3 upwards from address 0, B0 to B3 downwards from the
	// last byte. A read across the top then shows its direction and the point where it wraps.
	for (uint32_t i = 0; i < 4; ++i) {
		bench.flash.contents()[i] = uint8_t(0xA0 + i);
		bench.flash.contents()[bench.flash.contents().size() - 1 - i] = uint8_t(0xB0 + i);
	}
	EXPECT_EQ(bench.run(c.command), c.answer);
}

// Bytes sent after the opcode matter where a command takes an address: 0xAB and 0x90 answer only
// after three of them, 0x9F at once. On bf48-64k 0x90 alternates BF and 48, and address bit 0
// picks which comes first. The wrapping read starts at 0xFFFE, two bytes below the top of 64 KiB,
// and so gives B1 B0 and then A0 A1 from address 0.
INSTANTIATE_TEST_SUITE_P(
    Commands, FlashAnswerTest,
    ::testing::Values(
        AnswerCase{
            "JedecIdRepeats", "c22013-512k", {0x9F, 0, 0, 0, 0}, {0xFF, 0xC2, 0x20, 0x13, 0xC2}},
        AnswerCase{"ContinuationCodeFirst",
                   "9d207c-64k",
                   {0x9F, 0, 0, 0, 0},
                   {0xFF, 0x7F, 0x9D, 0x20, 0x7F}},
        AnswerCase{"FirstBankNeedsNoContinuationCode",
                   "1f6501-64k",
                   {0x9F, 0, 0, 0},
                   {0xFF, 0x1F, 0x65, 0x01}},
        AnswerCase{"NoJedecIdLeavesMisoHigh", "bf48-64k", {0x9F, 0, 0}, {0xFF, 0xFF, 0xFF}},
        AnswerCase{"SignatureOfAPartBefore9F",
                   "9d7b-64k",
                   {0xAB, 0, 0, 0, 0, 0, 0},
                   {0xFF, 0xFF, 0xFF, 0xFF, 0x9D, 0x7B, 0x7F}},
        AnswerCase{"NoShortIdOnIt", "9d7b-64k", {0x15, 0, 0}, {0xFF, 0xFF, 0xFF}},
        AnswerCase{"AddressedIdAfterThreeBytes",
                   "bf48-64k",
                   {0x90, 0, 0, 0, 0, 0, 0},
                   {0xFF, 0xFF, 0xFF, 0xFF, 0xBF, 0x48, 0xBF}},
        AnswerCase{"OddAddressStartsAtTheDeviceId",
                   "bf48-64k",
                   {0x90, 0, 0, 1, 0, 0},
                   {0xFF, 0xFF, 0xFF, 0xFF, 0x48, 0xBF}},
        AnswerCase{"SignatureRepeats",
                   "c22013-512k",
                   {0xAB, 0, 0, 0, 0, 0},
                   {0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x12}},
        AnswerCase{"ReadStreamsStatus", "c22013-512k", {0x05, 0, 0}, {0xFF, 0x00, 0x00}},
        AnswerCase{"ReadWrapsAtTheTop",
                   "c22010-64k",
                   {0x03, 0x00, 0xFF, 0xFE, 0, 0, 0, 0},
                   {0xFF, 0xFF, 0xFF, 0xFF, 0xB1, 0xB0, 0xA0, 0xA1}}),
    [](const auto &info) { return std::string(info.param.name); });

// Covers an image of equal size, a smaller one, one that is too large and a missing file, in that
// order, reusing one path.
TEST(SpiFlashTest, ImageRoundTripsThroughAFile)
{
	// A name of its own, so that two builds testing at once do not share the file.
	std::string path = ::testing::TempDir() + "tevra_flash_image_" +
	                   std::to_string(std::random_device{}()) + ".bin";
	FlashBench first("c22010-64k");
	// 7 is odd, so i * 7 runs through all 256 byte values before it repeats, and a shifted or cut
	// image would not compare equal.
	for (size_t i = 0; i < first.flash.contents().size(); ++i)
		first.flash.contents()[i] = uint8_t(i * 7);
	// The loads below need this file, so a failed save ends the test here.
	ASSERT_TRUE(first.flash.saveImage(path));

	FlashBench second("c22010-64k");
	ASSERT_TRUE(second.flash.loadImage(path));
	EXPECT_EQ(second.flash.contents(), first.flash.contents());
	// A larger part takes the image at its start and stays erased above it.
	FlashBench larger("c22013-512k");
	// The image holds 64 KiB, so it fills 0x0000 to 0xFFFF of the 512 KiB part.
	ASSERT_TRUE(larger.flash.loadImage(path));
	// The last byte of the image: 0xFFFF * 7 cut to a byte is 0xF9, which cannot be mistaken for
	// erased flash.
	EXPECT_EQ(larger.flash.contents()[0xFFFF], uint8_t(0xFFFF * 7));
	EXPECT_EQ(larger.flash.contents()[0x10000], 0xFF);
	// A smaller one cannot hold it and is left as it was.
	{
		// The inner block closes the stream, which writes out its buffer; without it loadImage
		// could find a file that is still too short.
		std::ofstream big(path, std::ios::binary | std::ios::trunc);
		// One byte more than the 512 KiB part holds, the smallest size that has to be refused.
		big << std::string(512 * 1024 + 1, '\0');
	}
	EXPECT_FALSE(larger.flash.loadImage(path));
	EXPECT_EQ(larger.flash.contents()[0], 0x00);
	// This byte tells the two apart: the refused image is all zeros and so agrees with the old
	// contents at address 0, but not here.
	EXPECT_EQ(larger.flash.contents()[1], 0x07);
	std::remove(path.c_str());
	// With the file removed, loading must report failure.
	EXPECT_FALSE(second.flash.loadImage(path));
}

} // namespace
} // namespace tevra::test
