// IdentifyFlash against every catalog part, odd answers, no flash and no device.
#include "flash/flash_identification.h"

#include <algorithm>
#include <map>
#include <string>

#include "flash/spi_engine_registers.h"
#include "sim/firmware_image.h"
#include "tests/board_fixture.h"

namespace tevra::test {
namespace {

// Identification commands in the order they are tried.
const std::vector<uint8_t> TryOrder = {0x9F, 0x15, 0x90, 0xAB};

class FlashIdentificationTest : public BoardTest
{
protected:
	// The identification commands the flash saw, by opcode, in order.
	std::vector<uint8_t> commandsSeen()
	{
		std::vector<uint8_t> seen;
		for (const sim::FlashCommand &command : board.flash()->commands())
			if (!command.bytes.empty())
				seen.push_back(command.bytes[0]);
		return seen;
	}
	static std::vector<uint8_t> firstTries(size_t count)
	{
		return std::vector<uint8_t>(TryOrder.begin(), TryOrder.begin() + count);
	}
	static parts::FlashPart answering(std::vector<uint8_t> jedecId)
	{
		parts::FlashPart part = sim::DefaultFlashPart();
		part.name = "test";
		part.jedecId = std::move(jedecId);
		part.addressedId.clear();
		part.signature.clear();
		return part;
	}
};

// The number of tries is also a prefix length of TryOrder: 1 means that only 0x9F was sent, 4 that
// the whole list was used, whether the last try matched or nothing did.
struct Identity {
	FlashType type;
	size_t tries;
	FlashId bytes; // FlashIdBytes after the last try
};

// What each catalog part must identify as, and through which try.
const std::map<std::string, Identity> &Expected()
{
	// Built once and returned by reference, so iterators from separate Expected() calls belong to
	// the same map and may be compared.
	static const std::map<std::string, Identity> expected = {
	    {"c22010-64k", {FlashTypePaged, 1, {0xC2, 0x20, 0x10}}},
	    {"c22210-64k", {FlashTypePaged, 1, {0xC2, 0x22, 0x10}}},
	    {"c22013-512k", {FlashTypePaged, 1, {0xC2, 0x20, 0x13}}},
	    {"1f6501-64k", {FlashTypeNoErase1F, 1, {0x1F, 0x65, 0x01}}},
	    // A continuation code first; the answer repeats, so the next byte is the code again.
	    {"9d207c-64k", {FlashTypeAlternateErase, 1, {0x9D, 0x20, 0x7F}}},
	    {"9d7b-64k", {FlashTypeAlternateErase, 4, {0x9D, 0x7B, 0xFF}}},
	    {"9d10-128k", {FlashTypeAlternateErase, 4, {0x9D, 0x10, 0xFF}}},
	    {"bf48-64k", {FlashTypeAutoIncrement, 3, {0xBF, 0x48, 0xFF}}},
	    {"8c3010-64k", {FlashTypeNoErase8C, 1, {0x8C, 0x30, 0x10}}},
	    {"c84010-64k", {FlashTypeSectorEraseC8, 1, {0xC8, 0x40, 0x10}}},
	    {"ef3010-64k", {FlashTypeSectorEraseEF, 1, {0xEF, 0x30, 0x10}}},
	    {"c84013-512k", {FlashTypeSectorEraseC8, 1, {0xC8, 0x40, 0x13}}},
	    {"202011-128k", {FlashTypeBlockErase, 1, {0x20, 0x20, 0x11}}},
	    {"ef3011-128k", {FlashTypeSectorEraseEF, 1, {0xEF, 0x30, 0x11}}},
	    {"5e6013-512k", {FlashTypePaged, 1, {0x5E, 0x60, 0x13}}},
	    // Rows 10 and 12 need 0x10 or 0x13; the signature answers 0x10 twice.
	    {"c84011-128k", {FlashTypeUnknown, 4, {0x10, 0x10, 0xFF}}},
	};
	return expected;
}

// Comparing field by field makes a failure name the byte that differs.
void ExpectBytes(const FlashId &actual, const FlashId &expected)
{
	EXPECT_EQ(actual.ManufacturerId, expected.ManufacturerId);
	EXPECT_EQ(actual.DeviceId1, expected.DeviceId1);
	EXPECT_EQ(actual.DeviceId2, expected.DeviceId2);
}

class CatalogIdentificationTest : public FlashIdentificationTest,
                                  public ::testing::WithParamInterface<std::string>
{
};

TEST_P(CatalogIdentificationTest, IdentifiesThroughTheRightTryAndNoFurther)
{
	// The assertion leaves the test before the end iterator could be dereferenced, so a catalog
	// part without an entry fails with its name.
	auto expected = Expected().find(GetParam());
	ASSERT_NE(expected, Expected().end()) << "no expectation for catalog part " << GetParam();
	fit(GetParam());
	EXPECT_EQ(IdentifyFlash(device()), expected->second.type);
	// Equality checks the stop as well as the order: a part expected after one try must show
	// exactly {0x9F}, so a needless 0x15 afterwards fails.
	EXPECT_EQ(commandsSeen(), firstTries(expected->second.tries));
	ExpectBytes(FlashIdBytes, expected->second.bytes);
	// No try releases the flash: switching the engine off ends each command.
	EXPECT_EQ(camera().registers().read(SpiChipSelect), 0x00);
	EXPECT_EQ(camera().registers().read(SpiEngineEnable), 0x00);
	EXPECT_FALSE(board.spiEngine().chipSelectActive());
}

INSTANTIATE_TEST_SUITE_P(Catalog, CatalogIdentificationTest, ::testing::ValuesIn([] {
	                         std::vector<std::string> names;
	                         for (const parts::FlashPart &part : sim::FlashCatalog())
		                         names.push_back(part.name);
	                         return names;
                         }()),
                         [](const auto &info) {
	                         std::string name = "part_" + info.param;
	                         for (char &c : name)
		                         if (c == '-')
			                         c = '_';
	                         return name;
                         });

TEST_F(FlashIdentificationTest, EveryTableRowIsReachedByACatalogPart)
{
	// A device ID of 0xFF in a row accepts any byte. The manufacturer has no such wildcard and is
	// compared exactly below.
	auto matches = [](uint8_t rowId, uint8_t id) { return rowId == 0xFF || rowId == id; };
	// Row 0 is left out of the sweep. The unrecognised result is checked separately after the
	// loop.
	for (size_t row = 1; row < FlashIdTableRows; ++row) {
		const FlashIdRow &entry = FlashIdTable[row];
		bool reached = false;
		for (const auto &[name, identity] : Expected())
			reached |= identity.type == entry.type &&
			           identity.bytes.ManufacturerId == entry.manufacturerId &&
			           matches(entry.deviceId1, identity.bytes.DeviceId1) &&
			           matches(entry.deviceId2, identity.bytes.DeviceId2);
		EXPECT_TRUE(reached) << "row " << row;
	}
	bool unknown = false;
	for (const auto &[name, identity] : Expected())
		unknown |= identity.type == FlashTypeUnknown;
	EXPECT_TRUE(unknown) << "a part that matches no row";
}

// The bytes are those left by a single 0x9F read, while the type and the tries describe a full
// identification run afterwards.
struct AnswerCase {
	const char *name;
	std::vector<uint8_t> jedecId;
	FlashId afterFirstTry;
	FlashType type;
	size_t tries;
};

class JedecAnswerTest : public FlashIdentificationTest,
                        public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(JedecAnswerTest, SkipsOneContinuationCodeAndMatchesWildcards)
{
	const AnswerCase &c = GetParam();
	board.fitFlash(answering(c.jedecId));
	// No dummy bytes and two device ID bytes after the manufacturer. From 7F 1F 65 01 the leading
	// 0x7F is dropped and 1F 65 01 stored; from 7F 7F 1F 65 just one is dropped, so 0x7F stays as
	// the manufacturer.
	ReadFlashId(0x9F, 0, 2, device());
	ExpectBytes(FlashIdBytes, c.afterFirstTry);
	// Without this the direct read would be counted too, and a one-try case would show 0x9F twice.
	board.flash()->clearCommands();
	EXPECT_EQ(IdentifyFlash(device()), c.type);
	EXPECT_EQ(commandsSeen(), firstTries(c.tries));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, JedecAnswerTest,
    ::testing::Values(AnswerCase{"OneContinuationCode",
                                 {0x7F, 0x1F, 0x65, 0x01},
                                 {0x1F, 0x65, 0x01},
                                 FlashTypeNoErase1F,
                                 1},
                      AnswerCase{"SecondContinuationCodeStays",
                                 {0x7F, 0x7F, 0x1F, 0x65},
                                 {0x7F, 0x1F, 0x65},
                                 FlashTypeUnknown,
                                 4},
                      AnswerCase{"WildcardThirdByte",
                                 {0x9D, 0x7B, 0x33},
                                 {0x9D, 0x7B, 0x33},
                                 FlashTypeAlternateErase,
                                 1},
                      AnswerCase{"WildcardRowNeedsItsFirstDeviceId",
                                 {0x9D, 0x7C, 0x33},
                                 {0x9D, 0x7C, 0x33},
                                 FlashTypeUnknown,
                                 4},
                      AnswerCase{
                          "LastRow", {0x5E, 0x60, 0x13}, {0x5E, 0x60, 0x13}, FlashTypePaged, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashIdentificationTest, OneTryIsThisRegisterSequence)
{
	fit("9d7b-64k");
	ReadFlashId(0xAB, 3, 1, device());
	ExpectBytes(FlashIdBytes, {0x9D, 0x7B, 0xFF});
	// One received byte: clear the data register, start with 0x02, poll once because the engine is
	// ready, then fetch the byte.
	const std::vector<std::string> receive = {"W 1083=00", "W 1081=02", "R 1084", "R 1083"};
	// Enable, select, then load and start the opcode. The whole log has 5 + 3 * 3 + 2 * 4 + 1 = 23
	// entries, and reads count as well, so even one extra poll fails the test.
	std::vector<std::string> expected = {"W 1080=01", "W 1091=00", "W 1082=AB", "W 1081=01",
	                                     "R 1084"};
	for (int i = 0; i < 3; ++i)
		expected.insert(expected.end(), {"W 1082=00", "W 1081=01", "R 1084"});
	// Two bytes are received, 0x9D and 0x7B. The third ID byte is not read and becomes 0xFF.
	for (int i = 0; i < 2; ++i)
		expected.insert(expected.end(), receive.begin(), receive.end());
	expected.push_back("W 1080=00");
	EXPECT_EQ(camera().trace().registerLog(), expected);
}

TEST_F(FlashIdentificationTest, DummyBytesAreZerosAfterTheCommand)
{
	fit("bf48-64k");
	ReadFlashId(0x90, 3, 1, device());
	ASSERT_EQ(board.flash()->commands().size(), 1u);
	// The flash records a byte for each transfer in either direction, so the two received bytes
	// show up as the trailing 0xFF values.
	EXPECT_EQ(board.flash()->commands()[0].bytes,
	          (std::vector<uint8_t>{0x90, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
	ExpectBytes(FlashIdBytes, {0xBF, 0x48, 0xFF});
}

TEST_F(FlashIdentificationTest, NoFlashOnTheBusIsUnknownAfterFourTries)
{
	EXPECT_EQ(IdentifyFlash(device()), FlashTypeUnknown);
	ExpectBytes(FlashIdBytes, {0xFF, 0xFF, 0xFF});
	// With no flash to record commands, the transmit register shows the tries instead: 0x9F and
	// 0x15 go out alone, 0x90 and 0xAB with three zero bytes each.
	EXPECT_EQ(camera().trace().writesTo(SpiTxData),
	          (std::vector<uint8_t>{0x9F, 0x15, 0x90, 0, 0, 0, 0xAB, 0, 0, 0}));
}

TEST_F(FlashIdentificationTest, AnEngineThatNeverReportsReadyStillIdentifies)
{
	fit("c22013-512k");
	board.spiEngine().setNotReadyPolls(std::nullopt);
	// A wait that times out does not abandon the transfer, so the ID still arrives intact.
	EXPECT_EQ(IdentifyFlash(device()), FlashTypePaged);
	// One command byte and three received: four time-outs of 50 ms.
	EXPECT_EQ(camera().clock().sleptMs(), 200u);
}

struct NullCase {
	const char *name;
	FlashId before;
	FlashType type;
	FlashId after;
	uint64_t sleptMs;
};

class NullDeviceIdentificationTest : public FlashIdentificationTest,
                                     public ::testing::WithParamInterface<NullCase>
{
};

TEST_P(NullDeviceIdentificationTest, LooksUpWhatAnEarlierIdentificationLeft)
{
	const NullCase &c = GetParam();
	fit("c22013-512k");
	// The null device delivers no bytes, so this seed is what the lookup after the first try sees.
	FlashIdBytes = c.before;
	EXPECT_EQ(IdentifyFlash(nullptr), c.type);
	ExpectBytes(FlashIdBytes, c.after);
	// A flash is fitted, yet no call may reach the camera.
	EXPECT_EQ(camera().trace().calls.size(), 0u);
	// Every byte sent or received waits out its 50 polls.
	EXPECT_EQ(camera().clock().sleptMs(), c.sleptMs);
}

// In the second case the tries move 1+3, 1+2, 1+3+2 and 1+3+2 bytes, 19 in all, hence 950 ms. C8
// 40 11 matches no row, and the two-byte tries then turn the last byte into 0xFF, which matches
// none either.
INSTANTIATE_TEST_SUITE_P(
    Leftovers, NullDeviceIdentificationTest,
    ::testing::Values(
        NullCase{"KnownAtFirstTry", {0xC2, 0x20, 0x13}, FlashTypePaged, {0xC2, 0x20, 0x13}, 4 * 50},
        NullCase{"LaterTriesSetTheSecondDeviceId",
                 {0xC8, 0x40, 0x11},
                 FlashTypeUnknown,
                 {0xC8, 0x40, 0xFF},
                 (4 + 3 + 6 + 6) * 50},
        NullCase{"WildcardRowMatchesTheLeftoverAtOnce",
                 {0xBF, 0x48, 0x00},
                 FlashTypeAutoIncrement,
                 {0xBF, 0x48, 0x00},
                 4 * 50}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashIdentificationTest, DefaultBoardCarriesAPagedFlashWithTheFirmwareImage)
{
	auto defaultBoard = sim::MakeDefaultBoard();
	EXPECT_EQ(IdentifyFlash(defaultBoard->device()), FlashTypePaged);
	const std::vector<uint8_t> &contents = defaultBoard->flash()->contents();
	EXPECT_EQ(contents.size(), 512u * 1024);
	EXPECT_TRUE(std::equal(std::begin(sim::FirmwareImageMagic),
	                       std::end(sim::FirmwareImageMagic), contents.begin()));
	// The two checks pin the image's exact end: its last byte is not 0xFF, and the byte after it
	// is still in the erased state.
	EXPECT_EQ(contents[sim::FirmwareImageLength], 0xFF);
	EXPECT_NE(contents[sim::FirmwareImageLength - 1], 0xFF);
}

} // namespace
} // namespace tevra::test
