// The simulated firmware and controller profiles: memory map, payload checks, SPI commands.
#include "sim/firmware.h"

#include <functional>

#include "channel/command_selectors.h"
#include "channel/extension_unit.h"
#include "channel/extension_unit_channel.h"
#include "controller/controller_identification.h"
#include "controller/controller_table.h"
#include "flash/firmware_flash_registers.h"
#include "platform/ks_guids.h"
#include "sim/controller_profiles.h"
#include "tests/profile_board_fixture.h"

namespace tevra::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Records the bytes clocked out in each chip-select period. Reads after 0x03 and its address
// return 0xC0, 0xC1, ...; the status register reads busy for `busyPolls` polls.
class RecordingSpi : public sim::SpiDevice
{
public:
	// Opens a new entry for each chip-select period. It must come before any transfer, which
	// appends to the last entry.
	void select() override { commands.emplace_back(); }
	void deselect() override {}
	uint8_t transfer(uint8_t out) override
	{
		Bytes &command = commands.back();
		command.push_back(out);
		// The first byte of a status command is the opcode and the second clocks the answer in.
		// With `busyPolls` at 3, three polls read busy and the fourth reads ready.
		if (command[0] == 0x05 && command.size() == 2)
			return busyPolls-- > 0 ? 0x03 : 0x00;
		// Data starts after the opcode and three address bytes: the fifth byte gives 0xC0 + 5 - 5
		// = 0xC0, the sixth 0xC1.
		if (command[0] == 0x03 && command.size() > 4)
			return uint8_t(0xC0 + command.size() - 5);
		return 0xFF;
	}

	std::vector<Bytes> commands;
	int busyPolls = 0;
};

// Adds to the board fixture a recording flash and helpers that speak to the firmware at several
// levels, from library calls to raw unit requests. A test first fits a row, which builds a new
// board, then attaches the flash if it needs one, and only then sends commands.
class FirmwareTest : public ProfileBoardTest
{
protected:
	void fitRow(int row)
	{
		fit(sim::ControllerProfileForRow(row));
		// Finds the node that command requests are sent to; raw() passes the resulting CommandNode
		// itself, so a row must be fitted before it is used.
		ASSERT_EQ(FindCommandNode(device()), 1);
	}
	// Call after fitRow(): fitting builds a new controller, which knows nothing of a flash
	// attached to the previous one.
	void attachSpi() { firmware().attachFlash(&spi); }
	void writeKey(const Bytes &key)
	{
		for (unsigned i = 0; i < key.size(); ++i)
			ASSERT_EQ(
			    XuWriteRegister(uint16_t(FlashWriteKeyRegister + i), key[i], device()),
			    0);
	}
	Bytes readMemory(uint32_t address, uint8_t count)
	{
		// The filler makes untouched bytes visible. The tests expect zeros past `count`, so the
		// result covers all eight bytes whatever the count.
		Bytes out(8, 0x5C);
		EXPECT_EQ(ReadMemoryRequest(device(), address, count), 1);
		EXPECT_EQ(ReadMemoryResult(device(), out.data()), 1);
		return out;
	}
	// One raw request on a command selector, as a host other than ours might send it.
	HRESULT raw(uint32_t selector, ULONG flags, Bytes payload)
	{
		void *out = nullptr;
		auto *unknown = static_cast<IUnknown *>(device());
		// EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in
		// functions returning void.
		EXPECT_EQ(unknown->QueryInterface(&IID_IKsControl, &out), S_OK);
		auto *control = static_cast<IKsControl *>(out);
		HRESULT result = SendUnitRequest(control, selector, flags, CommandNode,
		                                 payload.data(), ULONG(payload.size()));
		// Balances the query above; the base fixture's destructor expects no outstanding
		// references.
		control->Release();
		return result;
	}

	RecordingSpi spi;
};

// A free function, so that the setup functions in the parameter table, which get only a device
// pointer, can call it. Byte i goes to the register i above FlashWriteKeyRegister.
void WriteKey(void *device, const Bytes &key)
{
	for (unsigned i = 0; i < key.size(); ++i)
		ASSERT_EQ(XuWriteRegister(uint16_t(FlashWriteKeyRegister + i), key[i], device), 0);
}

// All eight bytes differ, so a swapped, repeated or dropped byte changes the recorded command.
const Bytes Data = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};

TEST_F(FirmwareTest, MemoryReadsFollowTheEighteenBitMap)
{
	fitRow(8); // TC200: ChipId 0x32, identification block at 0xDFF8
	firmware().pokeMemory(0x10000, 0xB0);
	firmware().pokeMemory(0x10001, 0xB1);
	firmware().pokeMemory(0x2ABCD, 0xD1);
	firmware().pokeMemory(0x2ABCE, 0xD2);
	firmware().pokeMemory(0x2ABCF, 0xD3);
	firmware().pokeMemory(0x2ABD0, 0xD4);

	EXPECT_EQ(readMemory(0x101F, 1), (Bytes{0x32, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(readMemory(0xDFF8, 8), (Bytes{'T', 'C', '2', '0', '0', 0x01, 0x13, 0x15}));
	EXPECT_EQ(readMemory(0x2ABCD, 3), (Bytes{0xD1, 0xD2, 0xD3, 0, 0, 0, 0, 0}));
	// Unburned ROM at the top of the controller's space, then the first extended bank.
	EXPECT_EQ(readMemory(0xFFFE, 4), (Bytes{0xFF, 0xFF, 0xB0, 0xB1, 0, 0, 0, 0}));
	// A count of zero is accepted and gives eight zero bytes.
	EXPECT_EQ(readMemory(0x0DFF8, 0), Bytes(8, 0));
}

TEST_F(FirmwareTest, RomBlockEndsAtTheTopOfTheAddressSpace)
{
	fitRow(8);
	Bytes block(8, 0x5C);
	// Only 0x10000 - 0xFFFC = 4 bytes remain. The block read stops there and reports 4 in its
	// control byte, where a memory read would go on into the extended bank.
	ASSERT_EQ(ReadRomBlock(device(), 0xFFFC, block.data()), 1);
	EXPECT_EQ(camera().trace().calls.back().returned[PayloadControl], 4);
	// The last four bytes keep the filler: only the bytes reported as read are copied out.
	EXPECT_EQ(block, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x5C, 0x5C, 0x5C, 0x5C}));
}

struct StallCase {
	const char *name;
	uint32_t selector;
	Bytes payload;
	HRESULT result;
};

TEST_F(FirmwareTest, FirmwareStallsWhatItCannotServe)
{
	const uint32_t Set = 0x10000002;
	// Selector 3 takes 12 bytes for memory and 11 for flash, so ten and thirteen fail on length
	// alone. In the third byte the top bit marks a read and the low bits hold the count: 0x88
	// reads eight bytes, 0x08 writes eight, and 0x89 asks for nine, one too many.
	const StallCase cases[] = {
	    {"transfer of ten bytes", 3, Bytes(10, 0), HRESULT_ERROR_INSUFFICIENT_BUFFER},
	    {"transfer of thirteen", 3, Bytes(13, 0), HRESULT_ERROR_INSUFFICIENT_BUFFER},
	    {"rom block of eleven", 4, Bytes(11, 0), HRESULT_ERROR_INSUFFICIENT_BUFFER},
	    {"memory write",
	     3,
	     {0x00, 0x20, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0},
	     HRESULT_ERROR_GEN_FAILURE},
	    {"reserved control bit",
	     3,
	     {0x00, 0x20, 0xC1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
	     HRESULT_ERROR_GEN_FAILURE},
	    {"count of nine",
	     3,
	     {0x00, 0x20, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0},
	     HRESULT_ERROR_GEN_FAILURE},
	    {"flash read, no flash",
	     3,
	     {0x00, 0x00, 0x88, 0, 0, 0, 0, 0, 0, 0, 0},
	     HRESULT_ERROR_GEN_FAILURE},
	    {"flash write, no flash",
	     3,
	     {0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0},
	     HRESULT_ERROR_GEN_FAILURE},
	};
	fitRow(7); // no opcode registers: nothing but the missing flash stands in the way
	for (const StallCase &c : cases)
		EXPECT_EQ(raw(c.selector, Set, c.payload), c.result) << c.name;
	EXPECT_EQ(camera().registers().peek(0x2000), 0x00);
}

TEST_F(FirmwareTest, FlashReadClocksReadCommandWithBankAndAddress)
{
	fitRow(8);
	attachSpi();
	Bytes out(8, 0);
	ASSERT_EQ(FirmwareFlashRead8(0x12, 0x34, out.data(), 1, device()), 1);
	EXPECT_EQ(out, (Bytes{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7}));
	ASSERT_EQ(spi.commands.size(), 1u);
	// Bank 1 is the top address byte, giving 0x011234. The eight zeros only keep the clock running
	// while the flash answers, all within one chip-select period.
	EXPECT_EQ(spi.commands[0], (Bytes{0x03, 0x01, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0}));
}

struct ProgramCase {
	const char *name;
	int row;
	// May be null when a case needs no preparation; the test checks before calling it.
	std::function<void(void *device)> setup; // host writes before the command
	bool accepted;
	// Unused in cases that are refused, where both opcodes are left at zero.
	uint8_t writeEnable; // opcodes the flash must see
	uint8_t program;
};

class FirmwareProgramTest : public FirmwareTest, public ::testing::WithParamInterface<ProgramCase>
{
};

// GoogleTest finds this by argument type and prints the case's name in place of a dump of its
// bytes.
void PrintTo(const ProgramCase &c, std::ostream *os)
{
	*os << c.name;
}

TEST_P(FirmwareProgramTest, ProgramsOnlyWhenUnlockedWithTheOpcodesItHolds)
{
	const ProgramCase &c = GetParam();
	fitRow(c.row);
	attachSpi();
	spi.busyPolls = 3;
	// Runs after the row is fitted and the flash attached, since it writes to registers of the
	// board just built.
	if (c.setup)
		c.setup(device());
	uint64_t before = camera().clock().nowUs();
	EXPECT_EQ(FirmwareFlashWrite8(0x56, 0x78, Data.data(), 1, device()), c.accepted ? 1 : 0);
	if (!c.accepted) {
		// A refused write must not reach the flash at all, not even with a write enable.
		EXPECT_TRUE(spi.commands.empty());
		return;
	}
	Bytes program = {c.program, 0x01, 0x56, 0x78};
	program.insert(program.end(), Data.begin(), Data.end());
	// Each inner list is one chip-select period. The write enable stands alone, the program
	// command carries address 0x015678 and eight bytes, and four polls follow: three busy and one
	// ready.
	const std::vector<Bytes> expected = {{c.writeEnable}, program,      {0x05, 0x00},
	                                     {0x05, 0x00},    {0x05, 0x00}, {0x05, 0x00}};
	EXPECT_EQ(spi.commands, expected);
	// Three busy polls of firmware time on top of the request itself.
	EXPECT_GE(camera().clock().nowUs() - before, 3 * 50u);
}

const Bytes Key = {0x5A, 0x5A, 0xA5, 0xA5};

INSTANTIATE_TEST_SUITE_P(
    Programs, FirmwareProgramTest,
    ::testing::Values(ProgramCase{"OpcodeFirmwareWithoutKeyRefuses", 8, nullptr, false, 0, 0},
                      ProgramCase{"OpcodeFirmwareWithWrongKeyRefuses", 8,
                                  [](void *d) {
	                                  // Only the last byte is wrong, so this also shows that the
	                                  // firmware checks the key to its end.
	                                  WriteKey(d, {0x5A, 0x5A, 0xA5, 0xA4});
                                  },
                                  false, 0, 0},
                      ProgramCase{"OpcodeFirmwareWithKeyUsesPowerUpOpcodes", 8,
                                  [](void *d) { WriteKey(d, Key); }, true, 0x06, 0x02},
                      ProgramCase{"OpcodeFirmwareSendsWhateverTheRegistersHold", 8,
                                  [](void *d) {
	                                  WriteKey(d, Key);
	                                  // The register bytes are sent as they stand, even when they
	                                  // make no sense for programming: 0x04 is the flash's write
	                                  // disable and 0x03 its read.
	                                  XuWriteRegister(FlashWriteEnableOpcodeRegister, 0x04, d);
	                                  XuWriteRegister(FlashProgramOpcodeRegister, 0x03, d);
                                  },
                                  true, 0x04, 0x03},
                      ProgramCase{"PlainFirmwareNeedsNoKeyAndKeepsItsOpcodes", 7,
                                  [](void *d) {
	                                  // Row 7 has no opcode registers, so these writes change
	                                  // nothing: the flash still sees 0x06 and 0x02, and 0xAF does
	                                  // not switch to byte-by-byte programming.
	                                  XuWriteRegister(FlashWriteEnableOpcodeRegister, 0x04, d);
	                                  XuWriteRegister(FlashProgramOpcodeRegister, 0xAF, d);
                                  },
                                  true, 0x06, 0x02}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FirmwareTest, AutoIncrementOpcodeProgramsByteByByteAndEndsWithWriteDisable)
{
	fitRow(8);
	attachSpi();
	WriteKey(device(), Key);
	XuWriteRegister(FlashProgramOpcodeRegister, 0xAF, device());
	ASSERT_EQ(FirmwareFlashWrite8(0x56, 0x78, Data.data(), 1, device()), 1);
	// Only the first program command carries the address; the flash advances it for the bytes
	// after. `busyPolls` is zero here, so one poll follows each byte.
	std::vector<Bytes> expected = {{0x06}, {0xAF, 0x01, 0x56, 0x78, Data[0]}, {0x05, 0x00}};
	// Starts at 1 because the first command already holds Data[0].
	for (unsigned i = 1; i < Data.size(); ++i) {
		expected.push_back({0xAF, Data[i]});
		expected.push_back({0x05, 0x00});
	}
	// Auto-increment mode lasts until a write disable, so without this last command the flash
	// would stay in it.
	expected.push_back({0x04});
	EXPECT_EQ(spi.commands, expected);
}

TEST_F(FirmwareTest, FlashThatStaysBusyFailsTheWriteAfterTheFirmwaresTimeOut)
{
	fitRow(7);
	attachSpi();
	// Far more than the firmware waits for: at 50 us a poll this would be 50 seconds of virtual
	// time.
	spi.busyPolls = 1000000;
	uint64_t before = camera().clock().nowUs();
	EXPECT_EQ(FirmwareFlashWrite8(0, 0, Data.data(), 0, device()), 0);
	// The bounds place the firmware's own time-out between 10 and 20 ms without fixing an exact
	// number of polls.
	EXPECT_GE(camera().clock().nowUs() - before, 10000u);
	EXPECT_LT(camera().clock().nowUs() - before, 20000u);
}

// Where each family's firmware keeps its write-protect configuration byte.
uint16_t ConfigAddressFor(uint8_t chipId)
{
	switch (chipId) {
	case 0x16:
		return 0x5834;
	case 0x32:
	case 0x75:
	case 0x76:
		return 0xC034;
	case 0x33:
		return 0x000F;
	default:
		return 0x8034;
	}
}

// The parameter is a row index, used both for the simulated profile and for the library's
// ControllerTable, so that the two are checked against each other.
class ProfileTest : public FirmwareTest, public ::testing::WithParamInterface<int>
{
};

// What the flash Parts read from a controller, and what the ROM holds elsewhere.
TEST_P(ProfileTest, ControllerPresentsItsRowsFactsAndNoOtherIdentification)
{
	fitRow(GetParam());
	const ControllerRow &row = ControllerTable[GetParam()];
	uint8_t chipId = 0;
	ASSERT_EQ(XuReadRegister(0x101F, &chipId, device()), 0);
	// The address depends on the chip id just read from the controller, so a profile with the
	// wrong id would be looked up in the wrong place.
	uint8_t config = readMemory(ConfigAddressFor(chipId), 1)[0];
	// Bits 4 to 6 give the pin and bits 0 and 1 its drive: 0x12, for instance, gives pin 1 and
	// drive 2.
	EXPECT_EQ((config >> 4) & 7, 1) << "WP# is on GPIO pin 1";
	EXPECT_EQ(config & 3, 2) << "driven high";
	uint8_t flashType = 0;
	ASSERT_EQ(XuReadRegister(row.FlashTypeRegister, &flashType, device()), 0);
	EXPECT_NE(flashType, 0);
	EXPECT_EQ(board_->controller()->profile().opcodeRegisters, row.HasOpcodeRegisters != 0);

	for (uint16_t address : RomIdAddressList) {
		if (address == board_->controller()->profile().romIdAddress)
			continue;
		uint8_t block[8] = {};
		ASSERT_EQ(ReadRomBlock(device(), address, block), 1);
		// Text at another candidate address that matched a row could make identification pick the
		// wrong controller, so every address but the profile's own must give -1.
		EXPECT_EQ(MatchControllerRow(address, block), -1) << std::hex << address;
	}
}

// The end of the range is exclusive, so this runs rows 0 to ControllerRowCount - 1 and picks up
// rows added to the table later.
INSTANTIATE_TEST_SUITE_P(Rows, ProfileTest, ::testing::Range(0, int(ControllerRowCount)));

TEST(ControllerProfilesTest, ChosenByNameInAnyCaseOrByRow)
{
	EXPECT_EQ(sim::FindControllerProfile("tk900")->row, 21);
	EXPECT_EQ(sim::FindControllerProfile("TB200-r3")->row, 6);
	// A string of digits is taken as a row number, not as a name; one without a profile, such as
	// 35 below, gives null.
	EXPECT_EQ(sim::FindControllerProfile("30")->name, "TH1A0-N");
	EXPECT_EQ(sim::FindControllerProfile("35"), nullptr);
	EXPECT_EQ(sim::FindControllerProfile("TZ100"), nullptr);
	EXPECT_EQ(sim::FindControllerProfile(""), nullptr);
	for (const sim::ControllerProfile &profile : sim::ControllerProfiles())
		EXPECT_EQ(sim::FindControllerProfile(profile.name), &profile) << "names are unique";
}

} // namespace
} // namespace tevra::test
