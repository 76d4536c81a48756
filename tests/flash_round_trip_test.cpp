// Flash images written with TevraSFWrite and read back with TevraSFRead on every simulated part.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "flash/flash_opcodes.h"
#include "flash/flash_erase.h"
#include "flash/flash_identification.h"
#include "flash/flash_unprotect.h"
#include "flash/spi_engine.h"
#include "platform/sleep.h"
#include "tests/flash_write_fixture.h"

namespace tevra::test {
namespace {

// What the library knows a part as, and how much of it one erase command clears.
struct PartFacts {
	FlashType type;
	uint8_t eraseOpcode; // 0: the type is never erased
	uint32_t eraseUnit;
};

// Keyed by catalog name; a part added to the catalog without an entry fails the sweep.
const std::map<std::string, PartFacts> &Facts()
{
	static const std::map<std::string, PartFacts> facts = {
	    {"c22010-64k", {1, 0x20, 0x1000}},
	    {"c22210-64k", {1, 0x20, 0x1000}},
	    {"c22013-512k", {1, 0x20, 0x1000}},
	    {"1f6501-64k", {4, 0, 0}},
	    {"9d207c-64k", {8, 0xD7, 0x1000}},
	    {"9d7b-64k", {8, 0xD7, 0x1000}},
	    {"9d10-128k", {8, 0xD7, 0x1000}},
	    {"bf48-64k", {3, 0x20, 0x1000}},
	    {"8c3010-64k", {12, 0, 0}},
	    {"c84010-64k", {13, 0x20, 0x1000}},
	    {"ef3010-64k", {7, 0x20, 0x1000}},
	    {"c84013-512k", {13, 0x20, 0x1000}},
	    {"202011-128k", {2, 0xD8, 0x8000}},
	    {"ef3011-128k", {7, 0x20, 0x1000}},
	    {"5e6013-512k", {1, 0x20, 0x1000}},
	    // Not recognised: the TA100 firmware's own type code (1) decides the erase.
	    {"c84011-128k", {0, 0x20, 0x1000}},
	};
	return facts;
}

// The flash after a write of `image` at `address` over `old`: every unit the range touches
// erased, then programmed, which can only clear bits.
std::vector<uint8_t> Expected(std::vector<uint8_t> old, uint32_t unit, uint32_t address,
                              const std::vector<uint8_t> &image)
{
	if (unit) {
		uint32_t first = address / unit * unit;
		uint32_t end = uint32_t(address + image.size() + unit - 1) / unit * unit;
		std::fill(old.begin() + first, old.begin() + std::min<size_t>(end, old.size()),
		          0xFF);
	}
	for (size_t i = 0; i < image.size(); ++i)
		old[address + i] &= image[i];
	return old;
}

std::vector<uint8_t> EraseOpcodesSeen(const sim::SpiFlash &flash)
{
	std::vector<uint8_t> out;
	for (const sim::FlashCommand &command : flash.commands()) {
		uint8_t op = command.bytes.empty() ? 0 : command.bytes[0];
		if ((op == FlashSectorErase || op == FlashBlockErase ||
		     op == FlashAlternateSectorErase) &&
		    std::find(out.begin(), out.end(), op) == out.end())
			out.push_back(op);
	}
	return out;
}

class FlashRoundTripTest : public FlashWriteTest
{
protected:
	// Writes `image` at `address` over the flash's present contents and checks the whole
	// flash and what TevraSFRead returns against the model of an erase and a program.
	void writeAndCompare(uint32_t unit, uint32_t address, const std::vector<uint8_t> &image)
	{
		std::vector<uint8_t> expected = Expected(flash().contents(), unit, address, image);
		ASSERT_EQ(
		    TevraSFWrite(int32_t(address), image.data(), int32_t(image.size()), device()),
		    1);
		EXPECT_TRUE(flash().contents() == expected);
		std::vector<uint8_t> back = readBack(int32_t(address), int32_t(image.size()));
		EXPECT_TRUE(std::equal(back.begin(), back.end(), expected.begin() + address));
		// The call leaves the flash released and the engine off.
		EXPECT_EQ(camera().registers().read(0x1091) & 0x01, 1);
		EXPECT_EQ(camera().registers().read(0x1080) & 0x01, 0);
	}
	void fillOld(uint32_t seed)
	{
		std::vector<uint8_t> old = Pattern(flash().contents().size(), seed);
		std::copy(old.begin(), old.end(), flash().contents().begin());
	}
};

// Unaligned at both ends, across a 32 KiB block boundary, three sectors and 19 pages.
constexpr uint32_t SweepAddress = 0x7F10;
constexpr uint32_t SweepLength = 0x1200;

TEST_F(FlashRoundTripTest, EveryCatalogPartTakesAnImageOverOldContents)
{
	for (const parts::FlashPart &part : sim::FlashCatalog()) {
		SCOPED_TRACE(part.name);
		auto facts = Facts().find(part.name);
		ASSERT_NE(facts, Facts().end()) << "no facts for " << part.name;
		build(part.name);
		EXPECT_EQ(IdentifyFlash(device()), facts->second.type);
		fillOld(part.size);
		flash().clearCommands();
		writeAndCompare(facts->second.eraseUnit, SweepAddress, Pattern(SweepLength, 7));
		std::vector<uint8_t> erases;
		if (facts->second.eraseOpcode)
			erases.push_back(facts->second.eraseOpcode);
		EXPECT_EQ(EraseOpcodesSeen(flash()), erases);
	}
}

TEST_F(FlashRoundTripTest, ImageLargerThan64KiBAcrossABankBoundary)
{
	// Address bits 16-23 change mid-write; 17 sectors and 268 pages.
	build("c22013-512k");
	fillOld(1);
	writeAndCompare(0x1000, 0x1F0F3, Pattern(0x10A21, 2));
}

TEST_F(FlashRoundTripTest, FirmwareTypeTenIsProgrammedWithoutAnErase)
{
	// TD200's firmware reports type 10 for a flash the library does not recognise.
	build(sim::ControllerProfileForRow(10), "c84011-128k");
	fillOld(5);
	writeAndCompare(0, 0x0FF0, Pattern(0x300, 6));
	EXPECT_TRUE(EraseOpcodesSeen(flash()).empty());
}

struct ProtectedCase {
	const char *name;
	int row;
	uint8_t config; // the write-protect configuration the firmware holds
	unsigned writeProtectPin;
	const char *part;
};

class ProtectedFlashTest : public FlashRoundTripTest,
                           public ::testing::WithParamInterface<ProtectedCase>
{
};

TEST_P(ProtectedFlashTest, ReleaseLetsTheWriteThroughWithWriteProtectPulledLow)
{
	const ProtectedCase &c = GetParam();
	sim::ControllerProfile profile = sim::ControllerProfileForRow(c.row);
	profile.writeProtectConfig = c.config;
	build(profile, c.part, true, c.writeProtectPin);
	// SRWD and every block-protect bit, with WP# held low: the status register is locked.
	flash().setProtection(0x9C);
	camera().gpio().setBoardLevel(c.writeProtectPin, false);
	fillOld(c.config);
	writeAndCompare(Facts().at(c.part).eraseUnit, 0x7F10, Pattern(0x1F0, c.config));
	EXPECT_EQ(flash().status() & 0x9C, 0);
	EXPECT_TRUE(camera().gpio().level(c.writeProtectPin));
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ProtectedFlashTest,
    ::testing::Values(ProtectedCase{"Row0PinOneHigh", 0, 0x12, 1, "c22013-512k"},
                      ProtectedCase{"Row0AutoIncrementPart", 0, 0x12, 1, "bf48-64k"},
                      ProtectedCase{"Row0BlockErasePart", 0, 0x12, 1, "202011-128k"},
                      ProtectedCase{"Row8AlternateEncodingHigh", 8, 0x1B, 1, "c22013-512k"},
                      ProtectedCase{"Row30IgnoresEncoding", 30, 0x1A, 1, "c22013-512k"},
                      ProtectedCase{"Row31DrivesNoPin", 31, 0x11, 1, "c22013-512k"},
                      ProtectedCase{"Row32WholeRegisters", 32, 0x12, 1, "c22013-512k"},
                      ProtectedCase{"Row33PinThree", 33, 0x32, 3, "c22013-512k"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashRoundTripTest, WithoutFirmwareCallRowZeroAndTheChipIdServe)
{
	// A TC200 whose firmware takes opcode registers, but nothing has identified it: the
	// release uses row 0, which has none, and the configuration request finds no node.
	build(sim::DefaultControllerProfile(), "c22013-512k", false);
	fillOld(9);
	writeAndCompare(0x1000, 0x3F00, Pattern(0x400, 9));
	EXPECT_TRUE(camera().trace().writesTo(0x05F3).empty());
	EXPECT_TRUE(camera().trace().writesTo(0x05F8).empty());
}

// The write as first designed: one erase at the start address, the fixed wait alone, and
// either every byte in one page-program command or the pages without a busy wait between.
void UnmendedWrite(int32_t address, const std::vector<uint8_t> &data, bool splitPages, void *device)
{
	PrepareFlashForWrite(device);
	EraseForWrite(address, device);
	Sleep(1000);
	WaitSpiReady(device);
	IdentifyFlash(device);
	SpiEnable(device);
	SpiSelect(device);
	SpiSendByte(FlashWriteEnable, device);
	SpiRelease(device);
	SpiSelect(device);
	int32_t current = address;
	auto sendAddress = [&] {
		SpiSendByte(uint8_t(current >> 16), device);
		SpiSendByte(uint8_t(current >> 8), device);
		SpiSendByte(uint8_t(current), device);
	};
	SpiSendByte(FlashPageProgram, device);
	sendAddress();
	for (size_t i = 0; i < data.size(); ++i) {
		SpiSendByte(data[i], device);
		++current;
		if (splitPages && current % 256 == 0 && i + 1 < data.size()) {
			SpiRelease(device);
			SpiSelect(device);
			SpiSendByte(FlashWriteEnable, device);
			SpiRelease(device);
			SpiSelect(device);
			SpiSendByte(FlashPageProgram, device);
			sendAddress();
		}
	}
	SpiRelease(device);
	SpiDisable(device);
}

struct UnmendedCase {
	const char *name;
	uint32_t requestLatencyUs;
	bool slowLargeBlocks; // a type-2 part whose 0xD8 erases 64 KiB in up to 3 s
	uint32_t unit;
	uint32_t address;
	size_t length;
	bool splitPages;
};

class UnmendedSequenceTest : public FlashRoundTripTest,
                             public ::testing::WithParamInterface<UnmendedCase>
{
protected:
	void setUpFlash(const UnmendedCase &c)
	{
		fit(sim::ControllerProfileForRow(0));
		camera().config().requestLatencyUs = c.requestLatencyUs;
		parts::FlashPart part =
		    *sim::FindFlashPart(c.slowLargeBlocks ? "202011-128k" : "c22013-512k");
		if (c.slowLargeBlocks)
			part.erasers = {{FlashBlockErase, 0x10000, {1500000, 3000000}}};
		fitPart(part).useMaximumTimes(true);
		fillOld(11);
	}
};

TEST_P(UnmendedSequenceTest, WouldHaveCorruptedWhatTheWriteNowProgramsExactly)
{
	const UnmendedCase &c = GetParam();
	std::vector<uint8_t> image = Pattern(c.length, 12);

	setUpFlash(c);
	std::vector<uint8_t> expected = Expected(flash().contents(), c.unit, c.address, image);
	UnmendedWrite(int32_t(c.address), image, c.splitPages, device());
	EXPECT_FALSE(flash().contents() == expected);

	setUpFlash(c);
	writeAndCompare(c.unit, c.address, image);
	EXPECT_FALSE(AnyIgnored(flash().commands()));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnmendedSequenceTest,
    ::testing::Values(
        // The second sector keeps its old bits, and the page program wraps onto the page
        // it started in.
        UnmendedCase{"OneEraseAndOneCommand", 1000, false, 0x1000, 0x0FF0, 300, false},
        // The block erase outlasts the fixed wait: identification, write enable and
        // program all arrive while the part is busy.
        UnmendedCase{"NoWaitAfterSlowBlockErase", 1000, true, 0x10000, 0x0100, 256, false},
        // At a fast host the next page's write enable arrives while the last page programs.
        UnmendedCase{"NoWaitBetweenPages", 100, false, 0x1000, 0x2010, 600, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tevra::test
