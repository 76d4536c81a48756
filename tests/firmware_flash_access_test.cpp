// CustomTevraSFRead and CustomTevraSFWrite on simulated controllers and flash parts.
#include "flash/firmware_flash_access.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <optional>

#include "channel/command_selectors.h"
#include "channel/extension_unit.h"
#include "channel/extension_unit_channel.h"
#include "channel/property_set_channel.h"
#include "sim/controller_profiles.h"
#include "tests/profile_board_fixture.h"
#include "tevra/tevra.h"

namespace tevra::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t Canary = 0xFE; // never part of an image below

// What a flash holds before a test: a pattern without 0xFF and without the canary.
uint8_t OldByte(size_t i)
{
	// The remainder is at most 96, so values run from 0x80 to 0xE0 and old contents cannot be
	// mistaken for erased bytes or canaries. The period of 97 is no multiple of a chunk or page,
	// so shifted data shows.
	return uint8_t(0x80 | (i % 97));
}

// Values stay at or below 250, clear of the canary 0xFE and of erased 0xFF. The pattern repeats
// only after 251 bytes, so a chunk stored at the wrong place does not match by chance of
// alignment.
Bytes Image(size_t length)
{
	Bytes image(length);
	for (size_t i = 0; i < length; ++i)
		image[i] = uint8_t((i * 13 + 7) % 251);
	return image;
}

// Reads and writes of a chunk both begin with a SET of this length, so counting these calls gives
// one per chunk in either direction. The read bit in the control byte tells them apart.
bool IsFlashCommand(const sim::Call &call)
{
	return call.kind == sim::CallKind::KsProperty && call.id == TransferSelector &&
	       call.flags == UnitSetFlags && call.sent.size() == FlashTransferLength;
}

// Address low, middle and control: the first three payload bytes of a flash command.
Bytes Header(const Bytes &payload)
{
	return Bytes(payload.begin(), payload.begin() + PayloadData);
}

class FirmwareFlashTest : public ProfileBoardTest
{
protected:
	sim::SpiFlash &fitBoard(int row, const std::string &part)
	{
		fit(sim::ControllerProfileForRow(row));
		const parts::FlashPart *found = sim::FindFlashPart(part);
		EXPECT_NE(found, nullptr) << part;
		return fitPart(found ? *found : sim::DefaultFlashPart());
	}
	sim::SpiFlash &fitPart(const parts::FlashPart &part)
	{
		sim::SpiFlash &flash = board_->fitFlash(part);
		for (size_t i = 0; i < flash.contents().size(); ++i)
			flash.contents()[i] = OldByte(i);
		return flash;
	}
	sim::SpiFlash &flash() { return *board_->flash(); }

	// The eight-byte flash commands sent so far, each as its 11 payload bytes.
	std::vector<Bytes> flashCommands() const
	{
		// The list is rebuilt from the camera's trace at each call, so clearing the trace also
		// empties it.
		std::vector<Bytes> sent;
		for (const sim::Call &call : board_->camera().trace().calls)
			if (IsFlashCommand(call))
				sent.push_back(call.sent);
		return sent;
	}
	std::vector<Bytes> flashHeaders() const
	{
		std::vector<Bytes> headers;
		for (const Bytes &payload : flashCommands())
			headers.push_back(Header(payload));
		return headers;
	}
	// The firmware refuses the flash command of this direction at this chunk address.
	void refuseChunkAt(int32_t address, bool read)
	{
		// Only the low sixteen address bits are compared, so 0x1010 also matches the chunk at
		// 0x11010. The values are captured by copy because the hook runs after this function has
		// returned. It takes the place of any custom hook set earlier.
		camera().faults().custom = [=](const sim::Call &call) -> std::optional<HRESULT> {
			if (IsFlashCommand(call) && call.sent[0] == (address & 0xFF) &&
			    call.sent[1] == ((address >> 8) & 0xFF) &&
			    ((call.sent[2] & TransferReadBit) != 0) == read)
				return E_FAIL;
			return std::nullopt;
		};
	}
	// Every read of this register fails, on both channels.
	void refuseReadsOf(uint16_t address)
	{
		// Refusing the unit alone would not be enough, since a register read falls back to the
		// driver. Refusing the driver's latch as well closes that path, while writes to the same
		// register still pass.
		camera().faults().custom =
		    [address](const sim::Call &call) -> std::optional<HRESULT> {
			bool unitRead = call.kind == sim::CallKind::KsProperty &&
			                call.id == RegisterSelector &&
			                call.sent.size() == RegisterPayloadLength &&
			                call.sent[3] == RegisterPayloadRead &&
			                (call.sent[0] | call.sent[1] << 8) == address;
			// The driver's record holds the address low byte first, like the unit's payload, but
			// at its own offset within the structure.
			const size_t at = offsetof(PropertyRecord, Address);
			bool driverLatch = call.kind == sim::CallKind::PropertySetSet &&
			                   call.id == ReadProperty &&
			                   call.sent.size() == sizeof(PropertyRecord) &&
			                   (call.sent[at] | call.sent[at + 1] << 8) == address;
			if (unitRead || driverLatch)
				return E_FAIL;
			return std::nullopt;
		};
	}
	// The buffer after the read, with a chunk of canaries past the length.
	Bytes read(int32_t address, int32_t length, uint8_t expectedResult = 1)
	{
		// The extra chunk of canaries catches a tail stored in full. A read of 13 bytes fetches
		// 16, and the last three must not reach the buffer.
		Bytes buffer(size_t(length) + FirmwareChunkLength, Canary);
		EXPECT_EQ(CustomTevraSFRead(address, buffer.data(), length, device()),
		          expectedResult);
		return buffer;
	}
};

struct ReadCase {
	const char *name;
	const char *part;
	int32_t address;
	int32_t length;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
	*os << c.name;
}

class FirmwareFlashReadTest : public FirmwareFlashTest,
                              public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(FirmwareFlashReadTest, StoresExactlyTheBytesAskedFor)
{
	const ReadCase &c = GetParam();
	fitBoard(8, c.part);
	Bytes buffer = read(c.address, c.length);
	const Bytes &contents = flash().contents();
	EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.length),
	          Bytes(contents.begin() + c.address, contents.begin() + c.address + c.length));
	EXPECT_EQ(Bytes(buffer.begin() + c.length, buffer.end()),
	          Bytes(FirmwareChunkLength, Canary));
	// The chunk count rounds up: 13 bytes give (13 + 7) / 8 = 2 commands, and 0x2005 bytes give
	// 1025.
	EXPECT_EQ(flashCommands().size(), size_t((c.length + 7) / 8));
}

// The two cases on the 128k part both end exactly at 0x20000, the first address out of reach:
// 0x1FFF9 + 7 and 0x1FFF8 + 8.
INSTANTIATE_TEST_SUITE_P(
    Ranges, FirmwareFlashReadTest,
    ::testing::Values(ReadCase{"OneChunkAndATail", "c22013-512k", 0x0000, 13},
                      ReadCase{"AcrossSixtyFourKiB", "c22013-512k", 0xFFF8, 16},
                      ReadCase{"UnalignedAcrossSectorsEndingInATail", "c22013-512k", 0x0FF3,
                               0x2000 + 5},
                      ReadCase{"TailOnly", "ef3011-128k", 0x1FFF9, 7},
                      ReadCase{"LastChunkOfTheReachableRange", "ef3011-128k", 0x1FFF8, 8}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FirmwareFlashTest, ReadSendsChunkAddressesAsTwoBytesAndHighBankFromSixtyFourKiBOn)
{
	fitBoard(8, "c22013-512k");
	// The 21 bytes split into 8, 8 and 5, at 0xFFF0, 0xFFF8 and 0x10000. The last address does not
	// fit in two bytes, so they wrap to zero and the control byte gains 0x10, turning 0x88 into
	// 0x98.
	read(0xFFF0, 21);
	const std::vector<Bytes> expected = {
	    {0xF0, 0xFF, 0x88}, {0xF8, 0xFF, 0x88}, {0x00, 0x00, 0x98}};
	EXPECT_EQ(flashHeaders(), expected);
}

TEST_F(FirmwareFlashTest, ReadStopsAtAFailedChunkKeepingTheChunksBefore)
{
	fitBoard(8, "c22013-512k");
	refuseChunkAt(0x1010, true);
	Bytes buffer = read(0x1000, 32, 0);
	const Bytes &contents = flash().contents();
	EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16),
	          Bytes(contents.begin() + 0x1000, contents.begin() + 0x1010));
	// Of the 40 bytes in the buffer, 16 were stored by the two good chunks. The other 24 are the
	// 16 never read and the 8 of the margin.
	EXPECT_EQ(Bytes(buffer.begin() + 16, buffer.end()), Bytes(24, Canary));
	EXPECT_EQ(flashCommands().size(), 3u) << "nothing after the refused chunk";
}

TEST_F(FirmwareFlashTest, ReadOfNoBytesFindsTheNodeAndSendsNoFlashCommand)
{
	fitBoard(8, "c22013-512k");
	// A negative length counts as empty, not as an error. A null buffer is then accepted, because
	// nothing is stored through it.
	for (int32_t length : {0, -13}) {
		camera().trace().clear();
		EXPECT_EQ(CustomTevraSFRead(0x100, nullptr, length, device()), 1) << length;
		EXPECT_GT(camera().trace().count(sim::CallKind::GetNumNodes), 0u) << length;
		EXPECT_TRUE(flashCommands().empty()) << length;
	}
}

TEST_F(FirmwareFlashTest, WithoutTheCommandNodeNeitherExportMovesData)
{
	fitBoard(8, "c22013-512k");
	camera().config().exposeTopology = false;
	const Bytes before = flash().contents();
	Bytes data = Image(8);
	Bytes buffer(8, Canary);
	EXPECT_EQ(CustomTevraSFRead(0, buffer.data(), 8, device()), 0);
	EXPECT_EQ(CustomTevraSFWrite(0, data.data(), 8, device()), 0);
	EXPECT_EQ(buffer, Bytes(8, Canary));
	EXPECT_TRUE(flashCommands().empty());
	// The write must fail before its unprotect and erase, not just before programming, so the part
	// itself may not see a single command.
	EXPECT_TRUE(flash().commands().empty());
	EXPECT_EQ(flash().contents(), before);
}

struct RefusedCase {
	const char *name;
	int32_t address;
	int32_t length;
	bool nullData;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
	*os << c.name;
}

class FirmwareFlashRefusalTest : public FirmwareFlashTest,
                                 public ::testing::WithParamInterface<RefusedCase>
{
};

// The range and pointer checks come ahead of everything that talks to the device, so a refused
// call leaves no trace on the camera and does not touch the caller's buffer.
TEST_P(FirmwareFlashRefusalTest, BothExportsRefuseBeforeAnyRequest)
{
	const RefusedCase &c = GetParam();
	fitBoard(8, "c22013-512k");
	Bytes data = Image(64);
	Bytes buffer(64, Canary);
	uint8_t *readTo = c.nullData ? nullptr : buffer.data();
	const uint8_t *writeFrom = c.nullData ? nullptr : data.data();
	EXPECT_EQ(CustomTevraSFRead(c.address, readTo, c.length, device()), 0);
	EXPECT_EQ(CustomTevraSFWrite(c.address, writeFrom, c.length, device()), 0);
	EXPECT_EQ(camera().trace().countRequests(), 0u);
	EXPECT_EQ(buffer, Bytes(64, Canary));
}

// The limit is 0x20000 although the fitted part is larger. A start beyond it is refused even for
// no bytes, and 0x1FFF8 + 9 is one too many. With INT32_MAX as length, the sum of address and
// length no longer fits in 32 bits, so the check must not rely on that sum.
INSTANTIATE_TEST_SUITE_P(
    Ranges, FirmwareFlashRefusalTest,
    ::testing::Values(RefusedCase{"NegativeStart", -8, 16, false},
                      RefusedCase{"NegativeStartOfNoBytes", -1, 0, false},
                      RefusedCase{"StartBeyondTheBank", 0x20000, 8, false},
                      RefusedCase{"StartBeyondTheBankOfNoBytes", 0x20000, 0, false},
                      RefusedCase{"RunsPastTheBank", 0x1FFF8, 9, false},
                      RefusedCase{"LengthThatWouldOverflow", 0x1FFF8, INT32_MAX, false},
                      RefusedCase{"FarAddress", INT32_MAX, 1, false},
                      RefusedCase{"NullData", 0x100, 8, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The eight-byte commands themselves wrap: those for 0x20000 are the ones for 0x10000.
TEST_F(FirmwareFlashTest, RefusalKeepsAnAddressBeyondTheBankOffItsAlias)
{
	fitBoard(8, "c22013-512k");
	const Bytes &contents = flash().contents();
	Bytes alias(8, 0);
	ASSERT_EQ(FindCommandNode(device()), 1);
	// Two zero address bytes with the high bank set reach 0x10000. An address of 0x20000 has the
	// same low sixteen bits, so only the range check keeps it off this data.
	ASSERT_EQ(FirmwareFlashRead8(0x00, 0x00, alias.data(), 1, device()), 1);
	EXPECT_EQ(alias, Bytes(contents.begin() + 0x10000, contents.begin() + 0x10008));

	// The contents are a live reference into the part, so a copy is needed to compare against
	// after the calls.
	const Bytes before = contents;
	Bytes data = Image(8);
	Bytes buffer(8, Canary);
	EXPECT_EQ(CustomTevraSFWrite(0x20000, data.data(), 8, device()), 0);
	EXPECT_EQ(CustomTevraSFRead(0x20000, buffer.data(), 8, device()), 0);
	EXPECT_EQ(flash().contents(), before);
	EXPECT_EQ(buffer, Bytes(8, Canary));
	EXPECT_EQ(flashCommands().size(), 1u) << "only the direct read above";
}

// What the flash must hold after [address, address + length) was written with `image` over
// the old pattern: the image, erased bytes in the units it touches, the old bytes elsewhere.
Bytes ExpectedAfterWrite(size_t size, int32_t address, const Bytes &image, uint32_t unit)
{
	// The range is widened to whole erase units. With address 0x0FF0, length 0x1015 and unit
	// 0x1000, the start rounds down to 0 and the end 0x2005 rounds up to 0x3000, which makes three
	// sectors.
	size_t first = size_t(address) / unit * unit;
	size_t end = (size_t(address) + image.size() + unit - 1) / unit * unit;
	Bytes expected(size);
	for (size_t i = 0; i < size; ++i)
		expected[i] = (i >= first && i < end) ? 0xFF : OldByte(i);
	std::copy(image.begin(), image.end(), expected.begin() + address);
	return expected;
}

// The erase unit is not passed to the library. It is what the test expects the library to work out
// for the fitted part, so it must agree with the part named here.
struct WriteCase {
	const char *name;
	int row;
	const char *part;
	int32_t address;
	int32_t length;
	uint32_t eraseUnit;
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
	*os << c.name;
}

class FirmwareFlashWriteTest : public FirmwareFlashTest,
                               public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(FirmwareFlashWriteTest, ImageReadsBackAndOnlyTheUnitsItTouchesAreErased)
{
	const WriteCase &c = GetParam();
	fitBoard(c.row, c.part);
	const Bytes image = Image(size_t(c.length));
	ASSERT_EQ(CustomTevraSFWrite(c.address, image.data(), c.length, device()), 1);
	EXPECT_EQ(flash().contents(),
	          ExpectedAfterWrite(flash().contents().size(), c.address, image, c.eraseUnit));
	Bytes back = read(c.address, c.length);
	EXPECT_EQ(Bytes(back.begin(), back.begin() + c.length), image);
	// Whatever chunks the library sends, no page program the part sees leaves its page.
	const uint32_t page = flash().part().pageSize;
	for (const sim::FlashCommand &command : flash().commands()) {
		// Opcode 0x02 is the page program, followed by three address bytes, high byte first.
		// Requiring more than four bytes leaves at least one data byte, so the subtraction below
		// cannot wrap.
		if (command.bytes.size() <= 4 || command.bytes[0] != 0x02)
			continue;
		uint32_t first = uint32_t(command.bytes[1]) << 16 |
		                 uint32_t(command.bytes[2]) << 8 | command.bytes[3];
		uint32_t last = first + uint32_t(command.bytes.size() - 4) - 1;
		// A page program that runs past its page wraps to the page's start on serial flash and
		// spoils data there. From 0x10F4 on 32-byte pages, the second chunk covers 0x10FC to
		// 0x1103 and crosses 0x1100, so it must reach the part as more than one program.
		EXPECT_EQ(first / page, last / page) << std::hex << first;
	}
}

INSTANTIATE_TEST_SUITE_P(
    Images, FirmwareFlashWriteTest,
    ::testing::Values(
        // TC200: the firmware takes its opcodes and key from registers.
        WriteCase{"ThreeSectorsEndingInATail", 8, "c22013-512k", 0x0FF0, 0x1015, 0x1000},
        WriteCase{"AcrossSixtyFourKiB", 8, "c22013-512k", 0xFFF0, 0x23, 0x1000},
        // Chunks from an address off the chunk grid cross the part's 32-byte pages.
        WriteCase{"SmallPagePartChunksOffTheGrid", 8, "c22210-64k", 0x10F4, 100, 0x1000},
        // TC100: a firmware with fixed opcodes and no key.
        WriteCase{"UpToTheLastReachableByte", 7, "ef3011-128k", 0x1EFF8, 0x1008, 0x1000},
        // TE300 on a byte-program part: the firmware programs in auto-increment mode.
        WriteCase{"ByteProgramFlash", 12, "bf48-64k", 0x0FF8, 29, 0x1000},
        // TD200 on a part that is erased in 32 KiB blocks.
        WriteCase{"AcrossBlocks", 10, "202011-128k", 0x7FF8, 24, 0x8000},
        WriteCase{"AlternateSectorErase", 13, "9d7b-64k", 0x0FF8, 16, 0x1000}),
    [](const auto &info) { return std::string(info.param.name); });

// Describes the commands a write should send. Each header is the first three payload bytes, and
// the last chunk's data is given in full, padding included, since a tail still goes out as eight
// bytes.
struct PayloadCase {
	const char *name;
	int32_t address;
	int32_t length;
	std::vector<Bytes> headers; // of every chunk
	Bytes lastData;             // the data bytes of the last chunk
};

void PrintTo(const PayloadCase &c, std::ostream *os)
{
	*os << c.name;
}

class FirmwareFlashPayloadTest : public FirmwareFlashTest,
                                 public ::testing::WithParamInterface<PayloadCase>
{
};

TEST_P(FirmwareFlashPayloadTest, ChunksCarryAddressAndHighBankAndATailPaddedWithErasedBytes)
{
	const PayloadCase &c = GetParam();
	fitBoard(8, "c22013-512k");
	const Bytes image = Image(size_t(c.length));
	ASSERT_EQ(CustomTevraSFWrite(c.address, image.data(), c.length, device()), 1);
	EXPECT_EQ(flashHeaders(), c.headers);
	ASSERT_FALSE(flashCommands().empty());
	const Bytes last = flashCommands().back();
	// Programming can only clear bits in flash, so the 0xFF padding leaves the bytes behind the
	// tail as the erase left them.
	EXPECT_EQ(Bytes(last.begin() + PayloadData, last.end()), c.lastData);
}

const Bytes Image16 = Image(16);

// Write commands carry control 0x08, without the read bit 0x80. From 0xFFF8 the second chunk
// starts at 0x10000, so its address bytes are zero and the control byte becomes 0x18, for a full
// chunk and for a tail of three alike.
INSTANTIATE_TEST_SUITE_P(Chunks, FirmwareFlashPayloadTest,
                         ::testing::Values(PayloadCase{"OneChunkAndATailOfFive",
                                                       0x0100,
                                                       13,
                                                       {{0x00, 0x01, 0x08}, {0x08, 0x01, 0x08}},
                                                       {Image16[8], Image16[9], Image16[10],
                                                        Image16[11], Image16[12], 0xFF, 0xFF,
                                                        0xFF}},
                                           PayloadCase{"HighBankFromTheChunkAtSixtyFourKiB",
                                                       0xFFF8,
                                                       16,
                                                       {{0xF8, 0xFF, 0x08}, {0x00, 0x00, 0x18}},
                                                       Bytes(Image16.begin() + 8, Image16.end())},
                                           PayloadCase{"HighBankStaysForTheTail",
                                                       0xFFF8,
                                                       11,
                                                       {{0xF8, 0xFF, 0x08}, {0x00, 0x00, 0x18}},
                                                       {Image16[8], Image16[9], Image16[10], 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FirmwareFlashTest, WriteOfNoBytesPreparesAndErasesButProgramsNothing)
{
	for (int32_t length : {0, -1}) {
		// A new board and flash in each pass lets the erase count start from zero and brings back
		// the old contents.
		fitBoard(8, "c22013-512k");
		uint64_t before = camera().clock().nowUs();
		EXPECT_EQ(CustomTevraSFWrite(0x3008, nullptr, length, device()), 1) << length;
		EXPECT_EQ(flash().countCommands(0x20), 1u) << length;
		// The clock is the simulated one. The fixed wait of at least one second after the erase is
		// kept even when no chunk follows.
		EXPECT_GE(camera().clock().nowUs() - before, 1000000u) << length;
		EXPECT_TRUE(flashCommands().empty()) << length;
		// The start 0x3008 is rounded down to its sector at 0x3000, while the byte just before
		// that sector must keep its old value.
		EXPECT_EQ(flash().contents()[0x3000], 0xFF) << "the unit at the start is erased";
		EXPECT_EQ(flash().contents()[0x2FFF], OldByte(0x2FFF)) << length;
	}
}

TEST_F(FirmwareFlashTest, WriteStopsAtAFailedChunkKeepingTheChunksBefore)
{
	fitBoard(8, "c22013-512k");
	// Only the write direction is refused. The range is erased before its first chunk goes out, so
	// a failure midway leaves the remaining bytes at 0xFF: the old contents are gone and are not
	// restored.
	refuseChunkAt(0x2010, false);
	const Bytes image = Image(32);
	EXPECT_EQ(CustomTevraSFWrite(0x2000, image.data(), 32, device()), 0);
	const Bytes &contents = flash().contents();
	EXPECT_EQ(Bytes(contents.begin() + 0x2000, contents.begin() + 0x2010),
	          Bytes(image.begin(), image.begin() + 16));
	EXPECT_EQ(Bytes(contents.begin() + 0x2010, contents.begin() + 0x2020), Bytes(16, 0xFF));
	EXPECT_EQ(flashCommands().size(), 3u) << "nothing after the refused chunk";
}

TEST_F(FirmwareFlashTest, ControllerOfNoRowIsNeitherPresetNorWritten)
{
	sim::ControllerProfile unknown = sim::ControllerProfileForRow(8);
	// Altering the identification block keeps the controller from matching any known row.
	// Identification comes first in a write, so its failure must stop the GPIO preset as well as
	// the unprotect and erase.
	unknown.romIdBlock[0] = 'Z';
	fit(unknown);
	fitPart(sim::DefaultFlashPart());
	const Bytes before = flash().contents();
	const Bytes image = Image(16);
	EXPECT_EQ(CustomTevraSFWrite(0, image.data(), 16, device()), 0);
	EXPECT_TRUE(camera().trace().writesTo(0x1006).empty());
	EXPECT_TRUE(camera().trace().writesTo(0x1007).empty());
	EXPECT_TRUE(flash().commands().empty());
	EXPECT_EQ(flash().contents(), before);
}

struct PresetCase {
	const char *name;
	int row;
	bool chipIdUnreadable;
	uint8_t result;
	std::vector<std::string> accesses; // from the preset's first to the unprotect's first
};

void PrintTo(const PresetCase &c, std::ostream *os)
{
	*os << c.name;
}

class FirmwareFlashPresetTest : public FirmwareFlashTest,
                                public ::testing::WithParamInterface<PresetCase>
{
};

TEST_P(FirmwareFlashPresetTest, GpioPresetByChipIdComesBetweenIdentificationAndUnprotect)
{
	const PresetCase &c = GetParam();
	fitBoard(c.row, "c22013-512k");
	// Pins 6 and 7 are already outputs, pin 6 driven high.
	ASSERT_EQ(XuWriteRegister(0x1006, 0x40, device()), 0);
	ASSERT_EQ(XuWriteRegister(0x1007, 0xC0, device()), 0);
	// The two writes above only prepare the pins. Clearing the trace keeps them out of the log,
	// which must begin with the library's own accesses.
	camera().trace().clear();
	if (c.chipIdUnreadable)
		refuseReadsOf(0x101F);
	const Bytes image = Image(8);
	ASSERT_EQ(CustomTevraSFWrite(0, image.data(), 8, device()), c.result);
	std::vector<std::string> log = hostRegisterLog();
	auto first = std::find(log.begin(), log.end(), c.accesses.front());
	// Makes sure enough entries follow before the slice below is taken. If the first access is not
	// in the log at all, the distance is zero and the test stops here.
	ASSERT_GE(log.end() - first, long(c.accesses.size()));
	EXPECT_EQ(std::vector<std::string>(first, first + long(c.accesses.size())), c.accesses);
}

// Setting the low five pins is a read, an OR with 0x1F and a write, which keeps pins 6 and 7: 0x40
// becomes 0x5F and 0xC0 becomes 0xDF. The other branch writes 0xFF without reading first. The
// closing read of 0x101F belongs to the unprotect, which shows that the preset is finished by
// then.
INSTANTIATE_TEST_SUITE_P(
    ChipIds, FirmwareFlashPresetTest,
    ::testing::Values(
        PresetCase{"Unlisted0x40SetsAllPins",
                   10,
                   false,
                   1,
                   {"R 101F", "W 1006=FF", "W 1007=FF", "R 101F"}},
        PresetCase{"Listed0x32SetsTheLowFive",
                   8,
                   false,
                   1,
                   {"R 101F", "R 1006", "W 1006=5F", "R 1007", "W 1007=DF", "R 101F"}},
        PresetCase{"Listed0x15SetsTheLowFive",
                   0,
                   false,
                   1,
                   {"R 101F", "R 1006", "W 1006=5F", "R 1007", "W 1007=DF", "R 101F"}},
        // The unprotect then fails on the same read.
        PresetCase{"UnreadableChipIdSetsTheLowFive",
                   10,
                   true,
                   0,
                   {"R 1006", "W 1006=5F", "R 1007", "W 1007=DF"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct EraseTimeCase {
	const char *name;
	uint64_t eraseUs;
	uint8_t result;
};

void PrintTo(const EraseTimeCase &c, std::ostream *os)
{
	*os << c.name;
}

class FirmwareFlashEraseTimeTest : public FirmwareFlashTest,
                                   public ::testing::WithParamInterface<EraseTimeCase>
{
};

// The flash ignores programming while an erase runs, and the firmware does not wait for it.
TEST_P(FirmwareFlashEraseTimeTest, FirstChunkWaitsForAnEraseThatOutlastsTheFixedWait)
{
	const EraseTimeCase &c = GetParam();
	fit(sim::ControllerProfileForRow(10));
	parts::FlashPart slow = *sim::FindFlashPart("202011-128k");
	for (parts::FlashEraser &eraser : slow.erasers)
		eraser.time = {c.eraseUs, c.eraseUs};
	fitPart(slow);
	const Bytes image = Image(16);
	EXPECT_EQ(CustomTevraSFWrite(0x100, image.data(), 16, device()), c.result);
	const Bytes &contents = flash().contents();
	Bytes written(contents.begin() + 0x100, contents.begin() + 0x110);
	if (c.result) {
		EXPECT_EQ(written, image);
		EXPECT_EQ(flashCommands().size(), 2u);
	} else {
		EXPECT_TRUE(flashCommands().empty());
	}
}

// Three seconds is longer than the fixed wait but ends while the library is still polling, so the
// write succeeds. Ten minutes outlasts the polls too, and the write returns 0.
INSTANTIATE_TEST_SUITE_P(Erases, FirmwareFlashEraseTimeTest,
                         ::testing::Values(EraseTimeCase{"ThreeSeconds", 3000000, 1},
                                           EraseTimeCase{"LongerThanTheBusyPollsLast", 600000000,
                                                         0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tevra::test
