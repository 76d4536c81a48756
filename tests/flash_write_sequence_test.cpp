// The commands the SPI-engine flash exports send: methods, page splits, refusals, time-outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flash/flash_opcodes.h"
#include "tests/flash_write_fixture.h"

namespace tevra::test {
namespace {

// A program command: its opcode and address bytes, and how many data bytes followed.
struct Shape {
	// Four bytes, opcode and 24-bit address, for a page program and for the first auto-increment
	// command; a later auto-increment command has only its opcode here.
	std::vector<uint8_t> head;
	size_t dataLength;
	// The defaulted comparison checks head and data length together, so a whole vector of shapes
	// can be compared in one expectation.
	bool operator==(const Shape &) const = default;
};

// These opcodes mark where a write's preparation ends: programmingCommands() cuts the command log
// after the last of them.
bool IsIdentification(uint8_t op)
{
	return op == FlashReadJedecId || op == FlashReadIdShort || op == FlashReadIdAddressed ||
	       op == FlashReadSignature;
}

// Covers both programming methods, so one loop can collect the programs whichever method the part
// gets.
bool IsProgram(uint8_t op)
{
	return op == FlashPageProgram || op == FlashAutoIncrementProgram;
}

// Adds two views of the recorded traffic to the fixture: the flash commands of the programming
// step, and the register writes that close a write. Both work backwards from what was logged, so
// they are meaningful only after an export has run.
class FlashSequenceTest : public FlashWriteTest
{
protected:
	// The commands after the last identification: what the programming step sent.
	std::vector<sim::FlashCommand> programmingCommands() const
	{
		const auto &all = board_->flash()->commands();
		// Moves past each identification found, so the last one wins. With none in the log it
		// stays 0 and the whole log is returned.
		size_t from = 0;
		for (size_t i = 0; i < all.size(); ++i)
			if (!all[i].bytes.empty() && IsIdentification(all[i].bytes[0]))
				from = i + 1;
		return {all.begin() + long(from), all.end()};
	}
	// Releases by the write's own steps, which go driver first, between its last byte and
	// its disable; the busy poll between them goes to the extension unit first.
	size_t finalReleases() const
	{
		// Keeps only the writes that went through the property-set path. The busy poll's releases
		// take the extension unit first, so this filter keeps them out of the count.
		std::vector<sim::RegisterAccess> log;
		for (const sim::RegisterAccess &access : board_->camera().trace().registers)
			if (access.write && access.path == sim::RegisterPath::PropertySet)
				log.push_back(access);
		// Walks back until the entry before `disable` is the last write to 0x1080. Without such a
		// write it ends at 0, and the count below is 0 too.
		size_t disable = log.size();
		while (disable > 0 && log[disable - 1].address != 0x1080)
			--disable;
		size_t releases = 0;
		// Counts 0x1091 writes backwards from the disable and stops at the latest 0x1082 write,
		// the last byte sent. The decrement happens inside the condition, before log[i] is read,
		// so the index stays valid down to 0. For the log 1082, 1091, 1091, 1080 the result is 2.
		for (size_t i = disable; i-- > 0 && log[i].address != 0x1082;)
			releases += log[i].address == 0x1091;
		return releases;
	}
};

// One row of the programming table: what to write to which part, and the exact traffic expected.
// The rows are positional aggregates, so the order of the fields matters.
struct ProgramCase {
	const char *name;
	const char *part;
	int32_t address;
	int32_t length;
	// From the write enable of the programming step on, to the poll that waits for the last
	// program to finish.
	std::vector<uint8_t> opcodes;
	std::vector<Shape> programs;
	// 2 where a paged write ends exactly on a page boundary, since the page's own release is
	// followed by the closing one; 1 in the other rows.
	size_t finalReleases;
	uint64_t sleptMs; // the fixed waits
};

class ProgramMethodTest : public FlashSequenceTest,
                          public ::testing::WithParamInterface<ProgramCase>
{
};

// Writes a pattern, then checks the traffic from four sides: opcode order, the split into
// programs, the bytes carried and the resulting flash contents. The release count and the slept
// time pin the steps that leave no flash command.
TEST_P(ProgramMethodTest, SendsTheTypesCommandsPageByPage)
{
	const ProgramCase &c = GetParam();
	build(c.part);
	// A negative length gives an empty image, while the export still receives the negative value
	// itself.
	std::vector<uint8_t> image = Pattern(size_t(std::max(c.length, 0)), 21);
	ASSERT_EQ(TevraSFWrite(c.address, image.data(), c.length, device()), 1);

	std::vector<sim::FlashCommand> commands = programmingCommands();
	EXPECT_EQ(Opcodes(commands), c.opcodes);
	// The opcode list would match even if the flash had dropped a command, so the ignored flags
	// are checked separately.
	EXPECT_FALSE(AnyIgnored(commands));
	std::vector<Shape> programs;
	std::vector<uint8_t> data;
	for (const sim::FlashCommand &command : commands) {
		if (!IsProgram(command.bytes[0]))
			continue;
		// Splits a command into head and data. A page program always has a 4-byte head; an
		// auto-increment command has one only when it comes first. For three bytes at 0x1000 the
		// commands are 5, 2 and 2 bytes long, giving heads of 4, 1 and 1 and one data byte each.
		size_t head = programs.empty() || command.bytes[0] == FlashPageProgram ? 4 : 1;
		programs.push_back({{command.bytes.begin(), command.bytes.begin() + long(head)},
		                    command.bytes.size() - head});
		// Joins the data across commands, so a byte lost, repeated or reordered at a page split
		// shows up as a difference from the image.
		data.insert(data.end(), command.bytes.begin() + long(head), command.bytes.end());
	}
	EXPECT_EQ(programs, c.programs);
	EXPECT_EQ(data, image);
	EXPECT_TRUE(std::equal(image.begin(), image.end(),
	                       flash().contents().begin() + std::max(c.address, 0)));
	EXPECT_EQ(finalReleases(), c.finalReleases);
	// Each busy poll that finds the part busy adds 1 ms to the fixed waits.
	EXPECT_GE(camera().clock().sleptMs(), c.sleptMs);
	// The 50 ms margin leaves room for the busy polls but not for another fixed wait such as the
	// extra 100 ms of the auto-increment rows.
	EXPECT_LT(camera().clock().sleptMs(), c.sleptMs + 50);
}

// Aliases used to spell out the expected opcode sequences in the tables below.
constexpr uint8_t WE = FlashWriteEnable;
constexpr uint8_t PP = FlashPageProgram;
constexpr uint8_t RS = FlashReadStatus;
constexpr uint8_t AI = FlashAutoIncrementProgram;
constexpr uint8_t WD = FlashWriteDisable;

// 300 bytes from 0x10F0 on the part with a 32-byte page: 16 bytes to 0x1100, eight whole
// pages, 28 bytes; each page its own write enable, program and busy wait.
ProgramCase SmallPageCase()
{
	// The two empty lists are the opcodes and the programs, filled in below. The lengths add up to
	// the request: 16 + 8 * 32 + 28 = 300.
	ProgramCase c{"SmallPagePartSplitsAt32Bytes", "c22210-64k", 0x10F0, 300, {}, {}, 1, 1000};
	c.programs.push_back({{PP, 0x00, 0x10, 0xF0}, 16});
	// Runs from 0x1100 to 0x11E0 in steps of 32. The address goes out high byte first, so 0x1120
	// becomes 0x00, 0x11, 0x20.
	for (uint32_t page = 0x1100; page < 0x1200; page += 32)
		c.programs.push_back({{PP, 0x00, uint8_t(page >> 8), uint8_t(page)}, 32});
	c.programs.push_back({{PP, 0x00, 0x12, 0x00}, 28});
	// Must follow the last push_back, because the number of programs sets the number of triples:
	// ten programs give 30 opcodes.
	for (size_t i = 0; i < c.programs.size(); ++i)
		c.opcodes.insert(c.opcodes.end(), {WE, PP, RS});
	return c;
}

// With a 256-byte page, 300 bytes from 0x10F0 split into 16 up to 0x1100, one full page, and 28
// from 0x1200. An empty or negative length still sends one page program with no data, and the
// export still returns 1. The row names become test name suffixes, so they must be unique and use
// only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Methods, ProgramMethodTest,
    ::testing::Values(ProgramCase{"PagedSplits16_256_28",
                                  "c22013-512k",
                                  0x10F0,
                                  300,
                                  {WE, PP, RS, WE, PP, RS, WE, PP, RS},
                                  {{{PP, 0x00, 0x10, 0xF0}, 16},
                                   {{PP, 0x00, 0x11, 0x00}, 256},
                                   {{PP, 0x00, 0x12, 0x00}, 28}},
                                  1,
                                  1000},
                      SmallPageCase(),
                      // The same part's other row keeps the 256-byte page.
                      ProgramCase{"PagedSameMakerLargePage",
                                  "c22010-64k",
                                  0x10F0,
                                  300,
                                  {WE, PP, RS, WE, PP, RS, WE, PP, RS},
                                  {{{PP, 0x00, 0x10, 0xF0}, 16},
                                   {{PP, 0x00, 0x11, 0x00}, 256},
                                   {{PP, 0x00, 0x12, 0x00}, 28}},
                                  1,
                                  1000},
                      ProgramCase{"PagedWholePageReleasesTwice",
                                  "c22013-512k",
                                  0x1100,
                                  256,
                                  {WE, PP, RS},
                                  {{{PP, 0x00, 0x11, 0x00}, 256}},
                                  2,
                                  1000},
                      ProgramCase{"PagedEmpty",
                                  "c22013-512k",
                                  0x1100,
                                  0,
                                  {WE, PP, RS},
                                  {{{PP, 0x00, 0x11, 0x00}, 0}},
                                  1,
                                  1000},
                      ProgramCase{"PagedNegativeLength",
                                  "c22013-512k",
                                  0x1100,
                                  -4,
                                  {WE, PP, RS},
                                  {{{PP, 0x00, 0x11, 0x00}, 0}},
                                  1,
                                  1000},
                      ProgramCase{"SingleCommandWithinAPage",
                                  "ef3011-128k",
                                  0x1010,
                                  200,
                                  {WE, PP, RS},
                                  {{{PP, 0x00, 0x10, 0x10}, 200}},
                                  1,
                                  1000},
                      // The last page is closed by the one release of the write itself.
                      ProgramCase{"SingleCommandEndingAtAPageEnd",
                                  "ef3011-128k",
                                  0x10F0,
                                  16,
                                  {WE, PP, RS},
                                  {{{PP, 0x00, 0x10, 0xF0}, 16}},
                                  1,
                                  1000},
                      ProgramCase{"UnrecognisedSplitsLikeTheOthers",
                                  "c84011-128k",
                                  0x10F0,
                                  300,
                                  {WE, PP, RS, WE, PP, RS, WE, PP, RS},
                                  {{{PP, 0x00, 0x10, 0xF0}, 16},
                                   {{PP, 0x00, 0x11, 0x00}, 256},
                                   {{PP, 0x00, 0x12, 0x00}, 28}},
                                  1,
                                  1000},
                      ProgramCase{"AutoIncrementOneByteACommand",
                                  "bf48-64k",
                                  0x1000,
                                  3,
                                  {WE, AI, AI, AI, WD, RS},
                                  {{{AI, 0x00, 0x10, 0x00}, 1}, {{AI}, 1}, {{AI}, 1}},
                                  1,
                                  1100},
                      // Without data no 0xAF goes out: it would program the write disable as data.
                      ProgramCase{"AutoIncrementEmptySendsNoAutoIncrement",
                                  "bf48-64k",
                                  0x1000,
                                  0,
                                  {WE, WD, RS},
                                  {},
                                  1,
                                  1100}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashSequenceTest, WritePresetsTheGpioThroughTheExtensionUnitFirst)
{
	build("c22013-512k");
	uint8_t byte = 0x5A;
	ASSERT_EQ(TevraSFWrite(0x1000, &byte, 1, device()), 1);
	std::vector<std::string> log = hostRegisterLog();
	// The iterator range below takes five entries, so a shorter log has to end the test here.
	ASSERT_GE(log.size(), 5u);
	// Pins the order: 0x1006 is set to FF and read again before 0x1007 is touched.
	EXPECT_EQ(
	    std::vector<std::string>(log.begin(), log.begin() + 5),
	    (std::vector<std::string>{"R 1006", "W 1006=FF", "R 1006", "R 1007", "W 1007=FF"}));
}

TEST_F(FlashSequenceTest, OldWriteKeepsItsFixedSequenceInTheFirst64KiB)
{
	build("c22013-512k");
	const uint8_t data[] = {0x11, 0x22, 0x33};
	ASSERT_EQ(OldTevraSFWrite(0x2345, data, 3, device()), 1);
	// The whole log is usable here without cutting, as this export sends no identification.
	std::vector<sim::FlashCommand> commands = flash().commands();
	// The status write is waited out before the erase's write enable.
	EXPECT_EQ(Opcodes(commands), (std::vector<uint8_t>{WE, FlashWriteStatus, RS, RS, WE,
	                                                   FlashSectorErase, RS, WE, PP, RS}));
	EXPECT_EQ(commands[1].bytes, (std::vector<uint8_t>{FlashWriteStatus, 0x02}));
	EXPECT_EQ(commands[2].bytes, (std::vector<uint8_t>{RS, 0x87, 0x00}));
	// The erase carries the data's own address, not the sector start 0x2000; the flash erases the
	// sector that contains it.
	EXPECT_EQ(commands[5].bytes, (std::vector<uint8_t>{FlashSectorErase, 0x00, 0x23, 0x45}));
	EXPECT_EQ(commands[8].bytes,
	          (std::vector<uint8_t>{PP, 0x00, 0x23, 0x45, 0x11, 0x22, 0x33}));
	EXPECT_FALSE(AnyIgnored(commands));
	EXPECT_EQ(flash().contents()[0x2346], 0x22);
	// No GPIO access and no identification.
	for (const sim::RegisterAccess &access : camera().trace().registers)
		EXPECT_FALSE(access.address >= 0x1005 && access.address <= 0x1007)
		    << access.address;
}

// A status write still running when the erase's write enable comes makes the flash ignore
// both; the data would then be programmed over the old bytes while 1 is returned.
TEST_F(FlashSequenceTest, OldWriteWaitsOutTheStatusWriteBeforeItErases)
{
	build("c22013-512k");
	// Programming can only turn 1 bits into 0. Over zeroed contents, the data reads back correctly
	// only if the erase really took place.
	std::fill(flash().contents().begin(), flash().contents().end(), 0x00);
	// Keeps the part busy for 20 polls after the status write alone, so a single status read
	// before the erase would not be enough.
	flash().holdBusyForPolls(20, sim::FlashStatusWriteOperation);
	const uint8_t data[] = {0x5A, 0xA5, 0xFF};
	ASSERT_EQ(OldTevraSFWrite(0x3012, data, 3, device()), 1);
	EXPECT_FALSE(AnyIgnored(flash().commands()));
	EXPECT_EQ(readBack(0x3012, 3), std::vector<uint8_t>(data, data + 3));
	EXPECT_EQ(flash().contents()[0x3000], 0xFF); // its sector was erased
}

TEST_F(FlashSequenceTest, OldWriteErasesEverySectorAndSplitsAtPages)
{
	build("c22013-512k");
	std::fill(flash().contents().begin(), flash().contents().end(), 0x00);
	std::vector<uint8_t> image = Pattern(300, 22);
	// The range 0x0FF0 to 0x111B touches the 4 KiB sectors at 0x0000 and 0x1000, and three pages
	// with 16, 256 and 28 bytes.
	ASSERT_EQ(OldTevraSFWrite(0x0FF0, image.data(), 300, device()), 1);
	std::vector<std::vector<uint8_t>> erases, programHeads;
	for (const sim::FlashCommand &command : flash().commands()) {
		EXPECT_FALSE(command.ignored);
		// Commands such as the write enable are shorter than four bytes, so the copy is limited to
		// the command's length.
		std::vector<uint8_t> head(command.bytes.begin(),
		                          command.bytes.begin() +
		                              long(std::min<size_t>(4, command.bytes.size())));
		if (head[0] == FlashSectorErase)
			erases.push_back(head);
		if (head[0] == PP)
			programHeads.push_back(head);
	}
	// The first erase uses the start address of the data, the second the start of the next sector.
	EXPECT_EQ(erases, (std::vector<std::vector<uint8_t>>{{0x20, 0x00, 0x0F, 0xF0},
	                                                     {0x20, 0x00, 0x10, 0x00}}));
	EXPECT_EQ(programHeads,
	          (std::vector<std::vector<uint8_t>>{
	              {PP, 0x00, 0x0F, 0xF0}, {PP, 0x00, 0x10, 0x00}, {PP, 0x00, 0x11, 0x00}}));
	EXPECT_EQ(readBack(0x0FF0, 300), image);
	EXPECT_EQ(flash().contents()[0x0FEF], 0xFF); // erased with its sector, not written
	EXPECT_EQ(flash().contents()[0x2000], 0x00); // a sector the data does not reach
}

using WriteExport = int32_t (*)(int32_t, const uint8_t *, int32_t, void *);

// A write request together with whether the export must take it. The function pointer lets both
// write exports run through the same checks.
struct RefusalCase {
	const char *name;
	WriteExport write;
	int32_t address;
	int32_t length;
	bool nullData;
	bool nullDevice;
	bool accepted;
};

class WriteRefusalTest : public FlashSequenceTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// A refusal must come before the camera is touched, so the result alone is not enough: the call
// trace and the clock must be untouched as well.
TEST_P(WriteRefusalTest, RefusesWhatCannotReachItsTargetWithoutSendingOrSleeping)
{
	const RefusalCase &c = GetParam();
	build("c22013-512k");
	std::vector<uint8_t> data = Pattern(64, 23);
	int32_t result = c.write(c.address, c.nullData ? nullptr : data.data(), c.length,
	                         c.nullDevice ? nullptr : device());
	if (c.accepted) {
		EXPECT_EQ(result, 1);
		// The accepted rows fit within one page, so exactly one program is expected, even for the
		// row with null data and length 0.
		EXPECT_EQ(flash().countCommands(FlashPageProgram), 1u);
		return;
	}
	EXPECT_EQ(result, 0);
	// The fixture clears the trace after fitting the part, so a call found here was made by the
	// export.
	EXPECT_TRUE(camera().trace().calls.empty());
	EXPECT_EQ(camera().clock().sleptMs(), 0u);
}

// The limit applies to the end of the range: 0xFFFFF0 + 16 is exactly 0x1000000 and passes, while
// 17 bytes do not. An address already at the limit is refused even with nothing to write. The old
// export follows the same rule at 0x10000. Null data is refused by the current export only when
// there are bytes to write.
INSTANTIATE_TEST_SUITE_P(
    Ranges, WriteRefusalTest,
    ::testing::Values(
        RefusalCase{"NegativeAddress", TevraSFWrite, -1, 16, false, false, false},
        RefusalCase{"PastSixteenMiB", TevraSFWrite, 0xFFFFF0, 17, false, false, false},
        RefusalCase{"EmptyAtSixteenMiB", TevraSFWrite, 0x1000000, 0, false, false, false},
        RefusalCase{"HighAddressBits", TevraSFWrite, 0x7F012345, 4, false, false, false},
        RefusalCase{"EndingAtSixteenMiB", TevraSFWrite, 0xFFFFF0, 16, false, false, true},
        RefusalCase{"NullData", TevraSFWrite, 0x1000, 16, true, false, false},
        RefusalCase{"NullDataNothingToWrite", TevraSFWrite, 0x1000, 0, true, false, true},
        RefusalCase{"NullDevice", TevraSFWrite, 0x1000, 16, false, true, false},
        RefusalCase{"OldPast64KiB", OldTevraSFWrite, 0xFFF0, 17, false, false, false},
        RefusalCase{"OldEmptyAt64KiB", OldTevraSFWrite, 0x10000, 0, false, false, false},
        RefusalCase{"OldEndingAt64KiB", OldTevraSFWrite, 0xFFF0, 16, false, false, true},
        RefusalCase{"OldNegativeAddress", OldTevraSFWrite, -16, 16, false, false, false},
        RefusalCase{"OldNullData", OldTevraSFWrite, 0x1000, 16, true, false, false},
        RefusalCase{"OldNullDevice", OldTevraSFWrite, 0x1000, 16, false, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A write to a part that never becomes ready, with the number of waits that must time out before
// the export gives up.
struct StuckCase {
	const char *name;
	WriteExport write;
	int32_t length;
	uint64_t busyWaits; // bounded waits of 10000 polls that run out
};

class StuckFlashTest : public FlashSequenceTest, public ::testing::WithParamInterface<StuckCase>
{
};

TEST_P(StuckFlashTest, GivesUpWithoutProgrammingAndReportsFailure)
{
	const StuckCase &c = GetParam();
	build("c22013-512k");
	// Set after build(), which fits the flash this call acts on.
	flash().setStuckBusy(true);
	std::vector<uint8_t> data = Pattern(size_t(c.length), 24);
	EXPECT_EQ(c.write(0x0F00, data.data(), c.length, device()), 0);
	EXPECT_EQ(flash().countCommands(FlashPageProgram), 0u);
	uint64_t slept = camera().clock().sleptMs();
	// With two exhausted waits the slept time must lie from 20000 up to, but not including, 21100
	// ms. The 1100 ms allowance covers the fixed waits and is too small to hide another exhausted
	// wait.
	EXPECT_GE(slept, c.busyWaits * 10000);
	EXPECT_LT(slept, c.busyWaits * 10000 + 1100);
	// Giving up must still leave the flash released and the engine disabled, the same end state as
	// after a successful read.
	EXPECT_EQ(camera().registers().read(0x1091) & 0x01, 1);
	EXPECT_EQ(camera().registers().read(0x1080) & 0x01, 0);
}

// From 0x0F00, 0x80 bytes end at 0x0F80 inside the first sector, while 0x200 bytes end at 0x1100
// and cross the boundary at 0x1000, which brings in a second erase.
INSTANTIATE_TEST_SUITE_P(Exports, StuckFlashTest,
                         ::testing::Values(
                             // The release, then the poll after the fixed wait.
                             StuckCase{"WithinOneSector", TevraSFWrite, 0x80, 2},
                             // The release, then the wait between two erases, which ends the write.
                             StuckCase{"AcrossTwoSectors", TevraSFWrite, 0x200, 2},
                             // The wait between its two sector erases.
                             StuckCase{"OldAcrossTwoSectors", OldTevraSFWrite, 0x200, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashSequenceTest, ReadMirrorsTheCommandAndAddressAndReceivesTheData)
{
	build("c22013-512k");
	std::vector<uint8_t> old = Pattern(4, 25);
	// Places the bytes directly in the simulated contents, so the trace holds only the traffic of
	// the read.
	std::copy(old.begin(), old.end(), flash().contents().begin() + 0x12345);
	EXPECT_EQ(readBack(0x012345, 4), old);
	// Comparing with a one-element list also proves that the mirror register was written only
	// once.
	EXPECT_EQ(camera().trace().writesTo(0x1088), std::vector<uint8_t>{0x03});
	EXPECT_EQ(camera().trace().writesTo(0x1089), std::vector<uint8_t>{0x01});
	EXPECT_EQ(camera().trace().writesTo(0x108A), std::vector<uint8_t>{0x23});
	EXPECT_EQ(camera().trace().writesTo(0x108B), std::vector<uint8_t>{0x45});
	// The command byte goes out with no ready poll; each address byte waits for the engine.
	std::vector<std::string> log = camera().trace().registerLog();
	auto command = std::find(log.begin(), log.end(), "W 1088=03");
	ASSERT_NE(command, log.end());
	// Covers the command byte and the first address byte. Each goes to its mirror register first
	// and then to 0x1082.
	EXPECT_EQ(
	    std::vector<std::string>(command, command + 9),
	    (std::vector<std::string>{"W 1088=03", "W 1082=03", "R 1081", "W 1081=01", "W 1089=01",
	                              "W 1082=01", "R 1081", "W 1081=01", "R 1084"}));
	EXPECT_EQ(camera().registers().read(0x1091) & 0x01, 1);
	EXPECT_EQ(camera().registers().read(0x1080) & 0x01, 0);
}

// A read request at the edge of what is allowed, and the exact command bytes it must produce.
struct ReadCase {
	const char *name;
	int32_t address;
	int32_t count;
	bool nullBuffer;
	bool nullDevice;
	std::vector<uint8_t> command; // what the flash receives; empty: nothing is sent
};

class ReadEdgeTest : public FlashSequenceTest, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(ReadEdgeTest, SendsOnlyWhatItCanDeliver)
{
	const ReadCase &c = GetParam();
	build("c22013-512k");
	// 0xEE differs from the 0xFF of an erased flash, so an untouched buffer can be told from one
	// that received data.
	uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
	// The export returns 0 in all these rows, refused or not, so only the trace and the buffer
	// show what happened.
	EXPECT_EQ(TevraSFRead(c.address, c.nullBuffer ? nullptr : buffer, c.count,
	                      c.nullDevice ? nullptr : device()),
	          0);
	std::vector<sim::FlashCommand> reads = commandsFrom(FlashRead);
	if (c.command.empty()) {
		EXPECT_TRUE(camera().trace().calls.empty());
		EXPECT_EQ(camera().clock().sleptMs(), 0u);
	} else {
		// commandsFrom() returns everything from the first read command on, so a size of 1 also
		// means that nothing followed it.
		ASSERT_EQ(reads.size(), 1u);
		EXPECT_EQ(reads[0].bytes, c.command);
	}
	if (c.count <= 0 || c.nullBuffer || c.nullDevice)
		EXPECT_EQ(buffer[0], 0xEE);
	else
		EXPECT_EQ(buffer[0], 0xFF);
}

// Unlike the write, which refuses 0x7F012345, the read drops the top byte and reads from 0x012345.
// A null buffer is refused only when there is something to store; with count 0 the command and
// address still go out. The one-byte read records a fifth byte, 0xFF, for the data position.
INSTANTIATE_TEST_SUITE_P(
    Edges, ReadEdgeTest,
    ::testing::Values(
        ReadCase{
            "CountZeroSendsCommandAndAddress", 0x012345, 0, false, false, {0x03, 0x01, 0x23, 0x45}},
        ReadCase{"NegativeCount", 0x012345, -1, false, false, {0x03, 0x01, 0x23, 0x45}},
        ReadCase{
            "HighAddressBitsStayHome", 0x7F012345, 1, false, false, {0x03, 0x01, 0x23, 0x45, 0xFF}},
        ReadCase{"NullBufferNothingToRead", 0x012345, 0, true, false, {0x03, 0x01, 0x23, 0x45}},
        ReadCase{"NullBuffer", 0x012345, 4, true, false, {}},
        ReadCase{"NullDevice", 0x012345, 4, false, true, {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tevra::test
