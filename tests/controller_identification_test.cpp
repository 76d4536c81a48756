// Controller identification against simulated controllers of every supported model.
#include "controller/controller_identification.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "channel/command_selectors.h"
#include "controller/controller_table.h"
#include "sim/controller_profiles.h"
#include "tests/profile_board_fixture.h"

namespace tevra::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The identification addresses in the order the search must try them.
const std::vector<uint16_t> SearchOrder = {0x9FF8, 0xD2B2, 0xDFF8, 0xBFF8, 0xC7F8, 0xAFF8};

class IdentificationTest : public ProfileBoardTest
{
protected:
	// Identifies the board's controller; the id bytes, or nothing when no row matched.
	std::optional<Bytes> identify()
	{
		EXPECT_EQ(FindCommandNode(device()), 1);
		Bytes id(8, 0x5C);
		if (!IdentifyController(device(), id.data())) {
			EXPECT_EQ(id, Bytes(8, 0x5C));
			return std::nullopt;
		}
		return id;
	}

	std::vector<uint16_t> romBlockAddresses() const
	{
		std::vector<uint16_t> addresses;
		for (const sim::Call &call : board_->camera().trace().calls)
			if (call.id == RomBlockSelector && call.flags == 0x10000002)
				addresses.push_back(uint16_t(call.sent[0] | call.sent[1] << 8));
		return addresses;
	}
};

Bytes Text(const std::string &id, uint8_t revision, uint8_t b6, uint8_t b7)
{
	Bytes bytes(id.begin(), id.end());
	bytes.insert(bytes.end(), {revision, b6, b7});
	return bytes;
}

class EveryRowTest : public IdentificationTest, public ::testing::WithParamInterface<int>
{
};

// Each controller is found at its own address by its own row. Row 21 repeats row 20 in
// every column, so a search stops at row 20 first; its controller is reached only through
// row 20's probe, which reads the TK900's own ChipId and writes '9' into its model id.
TEST_P(EveryRowTest, ControllerIsFoundAtItsAddressByItsRow)
{
	const sim::ControllerProfile &profile = sim::ControllerProfileForRow(GetParam());
	fit(profile);
	MatchedControllerRow = -1;
	auto id = identify();
	ASSERT_TRUE(id);
	EXPECT_EQ(MatchedControllerRow, profile.row) << profile.name;

	Bytes expected(profile.romIdBlock.begin(), profile.romIdBlock.end());
	if (profile.row == RowTK900)
		expected[2] = '9';
	EXPECT_EQ(*id, expected);

	// The search tried the addresses in order and stopped at the controller's.
	auto tried = romBlockAddresses();
	ASSERT_FALSE(tried.empty());
	ASSERT_LE(tried.size(), SearchOrder.size());
	EXPECT_EQ(tried,
	          std::vector<uint16_t>(SearchOrder.begin(), SearchOrder.begin() + tried.size()));
	EXPECT_EQ(tried.back(), profile.romIdAddress);
}

INSTANTIATE_TEST_SUITE_P(Rows, EveryRowTest, ::testing::Range(0, int(ControllerRowCount)),
                         [](const auto &info) {
	                         std::string name = sim::ControllerProfileForRow(info.param).name;
	                         for (char &c : name)
		                         if (c == '-')
			                         c = '_';
	                         return "Row" + std::to_string(info.param) + "_" + name;
                         });

struct MatchCase {
	uint16_t address;
	const char *block; // four characters of model id
	uint8_t revision;
	int32_t row; // -1: none
};

TEST(MatchControllerRowTest, ModelCaseAndRevisionRules)
{
	const MatchCase cases[] = {
	    // TB100: revision 1 exactly, or 2 and above; nothing below.
	    {0x9FF8, "TB10", 0x00, -1},
	    {0x9FF8, "TB10", 0x01, 2},
	    {0x9FF8, "TB10", 0x02, 3},
	    {0x9FF8, "TB10", 0xFF, 3},
	    // TB200: at 0xD2B2 revision 1 only; at 0xDFF8 revision 2 exactly, 3 and above.
	    {0xD2B2, "TB20", 0x01, 4},
	    {0xD2B2, "TB20", 0x02, -1},
	    {0xDFF8, "TB20", 0x01, -1},
	    {0xDFF8, "TB20", 0x02, 5},
	    {0xDFF8, "TB20", 0x03, 6},
	    {0xDFF8, "TB20", 0x80, 6}, // an unsigned comparison
	    // Letters match in any case; the block must be at the row's address.
	    {0x9FF8, "tb10", 0x01, 2},
	    {0xBFF8, "th1A", 0x01, 16},
	    {0xAFF8, "Th1a", 0x01, 30},
	    {0xBFF8, "TB10", 0x01, -1},
	    // Rows of one address need not stand together; equal rows: the first wins.
	    {0x9FF8, "TQ10", 0x01, 32},
	    {0xBFF8, "TK10", 0x01, 20},
	    {0xC7F8, "TN10", 0x07, 27},
	    {0xC7F8, "TN10", 0x01, 26},
	    {0xBFF8, "TA10", 0x01, -1},
	};
	for (const MatchCase &c : cases) {
		SCOPED_TRACE(std::string(c.block) + " @" + std::to_string(c.address) + " rev " +
		             std::to_string(c.revision));
		uint8_t block[8] = {};
		std::memcpy(block, c.block, 4);
		block[4] = '#'; // the fifth character takes no part
		block[5] = c.revision;
		EXPECT_EQ(MatchControllerRow(c.address, block), c.row);
	}
}

TEST_F(IdentificationTest, LowerCaseRomMatchesAndIsHandedBackAsRead)
{
	sim::ControllerProfile profile = sim::ControllerProfileForRow(8);
	std::memcpy(profile.romIdBlock.data(), "tc20x", 5);
	fit(profile);
	auto id = identify();
	ASSERT_TRUE(id);
	EXPECT_EQ(MatchedControllerRow, 8);
	EXPECT_EQ(*id, Text("tc20x", 0x01, 0x13, 0x15));
}

TEST_F(IdentificationTest, CameraThatAnswersNothingMatchesNoRowAndKeepsTheRow)
{
	fit(sim::DefaultControllerProfile());
	ASSERT_EQ(FindCommandNode(device()), 1);
	camera().trace().clear();
	camera().faults().unplugNow(camera().requestCount());
	MatchedControllerRow = 7;
	uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	EXPECT_EQ(IdentifyController(device(), id), 0);
	EXPECT_EQ(MatchedControllerRow, 7);
	EXPECT_EQ(Bytes(id, id + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
	EXPECT_EQ(romBlockAddresses(), SearchOrder) << "every address is tried, each SET alone";
	EXPECT_EQ(camera().trace().countRequests(), SearchOrder.size());
}

TEST_F(IdentificationTest, FailedReadLeavesThePreviousBlockToBeMatchedAgain)
{
	// A TB200 revision-1 block at the first address: no row there takes it.
	sim::ControllerProfile profile = sim::ControllerProfileForRow(4);
	profile.romIdAddress = 0x9FF8;
	fit(profile);
	EXPECT_FALSE(identify());

	// With the read at 0xD2B2 refused, that block stands for 0xD2B2 and matches row 4.
	fit(profile);
	ASSERT_EQ(FindCommandNode(device()), 1);
	camera().faults().refuseRequest(camera().requestCount() + 2); // the second SET
	uint8_t id[8] = {};
	EXPECT_EQ(IdentifyController(device(), id), 1);
	EXPECT_EQ(MatchedControllerRow, 4);
}

// One variant probe: the controller, what the probe sees, and what it must leave behind.
struct ProbeCase {
	const char *name;
	int profileRow;
	std::function<void(sim::ControllerProfile &)> variant;
	int32_t row;
	std::string modelId; // bytes 0-4 handed back
	std::vector<std::string> log;
	uint8_t outputAfter; // 0x1006
};

void PrintTo(const ProbeCase &c, std::ostream *os)
{
	*os << c.name;
}

class VariantProbeTest : public IdentificationTest, public ::testing::WithParamInterface<ProbeCase>
{
};

// The GPIO registers start as 0x1007 = 0xFF (all outputs) and 0x1006 = 0x41, 0x100A as 0x13
// and 0x1185 as 0x05, so that every mask shows in what is written.
TEST_P(VariantProbeTest, ProbeWritesItsRegistersAndNamesTheVariant)
{
	const ProbeCase &c = GetParam();
	sim::ControllerProfile profile = sim::ControllerProfileForRow(c.profileRow);
	if (c.variant)
		c.variant(profile);
	fit(profile);
	camera().registers().write(0x1007, 0xFF);
	camera().registers().write(0x1006, 0x41);
	camera().registers().write(0x100A, 0x13);
	camera().registers().write(0x1185, 0x05);

	auto id = identify();
	ASSERT_TRUE(id);
	EXPECT_EQ(MatchedControllerRow, c.row);
	EXPECT_EQ(std::string(id->begin(), id->begin() + 5), c.modelId);
	EXPECT_EQ(Bytes(id->begin() + 5, id->end()),
	          Bytes(profile.romIdBlock.begin() + 5, profile.romIdBlock.end()));
	EXPECT_EQ(hostRegisterLog(), c.log);
	EXPECT_EQ(camera().gpio().outputRegister(), c.outputAfter);
}

void Sticky(sim::ControllerProfile &p)
{
	p.featureBitsStick = true;
}
auto PulledHigh(uint8_t pins)
{
	return [pins](sim::ControllerProfile &p) { p.pinsPulledHigh = pins; };
}
auto SourceClearedId(uint8_t chipId, uint8_t pins = 0)
{
	return [chipId, pins](sim::ControllerProfile &p) {
		p.chipIdSourceCleared = chipId;
		p.pinsPulledHigh = pins;
	};
}

// A ROM whose fifth character is not the model's: only the first four take part in matching.
void RomSuffix7(sim::ControllerProfile &p)
{
	p.romIdBlock[4] = '7';
}

const std::vector<std::string> ReadAlternateId = {"R 100A", "W 100A=03", "R 101F", "W 100A=13"};
const std::vector<std::string> SensePin3 = {"R 1007", "R 1006", "W 1007=F7", "W 1006=49", "R 1005"};
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
	std::vector<std::string> all;
	for (const auto &part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

INSTANTIATE_TEST_SUITE_P(
    Probes, VariantProbeTest,
    ::testing::Values(
        ProbeCase{
            "TG100BitsStick", 15, Sticky, 15, "TG101", {"R 1185", "W 1185=75", "R 1185"}, 0x41},
        ProbeCase{"TG100BitsDoNotStick",
                  15,
                  nullptr,
                  15,
                  "TG100",
                  {"R 1185", "W 1185=75", "R 1185"},
                  0x41},
        ProbeCase{
            "TK100ChipId89IsTK900AndTouchesNoGpio", 21, nullptr, 21, "TK900", {"R 101F"}, 0x41},
        ProbeCase{"TK100Pin5HighKeepsTheOutputSet",
                  20,
                  PulledHigh(0x20),
                  20,
                  "TK101",
                  {"R 101F", "R 1007", "R 1006", "W 1007=DF", "W 1006=61", "R 1005"},
                  0x61},
        ProbeCase{"TK100Pin5LowClearsTheOutput",
                  20,
                  nullptr,
                  20,
                  "TK100",
                  {"R 101F", "R 1007", "R 1006", "W 1007=DF", "W 1006=61", "R 1005", "W 1006=41"},
                  0x41},
        ProbeCase{"TL5B0ReadsAsTL0B0PinsLow", 23, SourceClearedId(0x70), 22, "TL0B2",
                  Join({ReadAlternateId,
                        SensePin3,
                        {"R 1007", "R 1006", "W 1007=E7", "W 1006=59", "R 1005", "W 1006=49"}}),
                  0x49},
        ProbeCase{"TL5B0PinsLowKeepsTheRomsSuffix", 23, RomSuffix7, 23, "TL5B7",
                  Join({ReadAlternateId,
                        SensePin3,
                        {"R 1007", "R 1006", "W 1007=E7", "W 1006=59", "R 1005"}}),
                  0x59},
        ProbeCase{"TL5B0Pin3High", 23, PulledHigh(0x08), 23, "TL5B1",
                  Join({ReadAlternateId, SensePin3, {"W 1006=41"}}), 0x41},
        ProbeCase{"TL5B0ReadsAsTL0B0Pin4High", 23, SourceClearedId(0x70, 0x10), 22, "TL0B0",
                  Join({ReadAlternateId,
                        SensePin3,
                        {"R 1007", "R 1006", "W 1007=E7", "W 1006=59", "R 1005"}}),
                  0x59},
        ProbeCase{"TM5B0ReadsAsTM0B0Pin3Low", 25, SourceClearedId(0x80), 24, "TM0B0",
                  Join({ReadAlternateId, SensePin3}), 0x49},
        ProbeCase{"TM5B0Pin3LowWritesSuffix0", 25, RomSuffix7, 25, "TM5B0",
                  Join({ReadAlternateId, SensePin3}), 0x49},
        ProbeCase{"TM5B0Pin3High", 25, PulledHigh(0x08), 25, "TM5B1",
                  Join({ReadAlternateId, SensePin3, {"W 1006=41"}}), 0x41}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tevra::test
