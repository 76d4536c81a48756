// Write-protection release and erase on simulated boards of every flash type.
#include "flash/flash_erase.h"
#include "flash/flash_unprotect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "channel/command_selectors.h"
#include "controller/controller_identification.h"
#include "controller/controller_table.h"
#include "flash/flash_opcodes.h"
#include "sim/board.h"
#include "sim/controller_profiles.h"
#include "tests/library_state.h"

namespace tevra::test {
namespace {

using sim::CallKind;

class FlashPrepTest : public ::testing::Test
{
protected:
	// The matched row and the other library state are globals that outlive a test, so each test
	// starts by resetting them.
	FlashPrepTest() { ResetLibraryState(); }
	// The body runs before the members are destroyed, so the camera still exists here. It also
	// means that a test which never calls build() would dereference an empty board_.
	~FlashPrepTest() override { EXPECT_EQ(camera().outstandingReferences(), 0); }

	// A camera of this table row with this flash part, identified as that row, with the
	// command node found as a firmware-assisted call leaves it.
	sim::SpiFlash &build(int row, const char *partName)
	{
		sleep_.reset();
		board_ = sim::MakeBoard(sim::ControllerProfileForRow(row));
		board_->record(true);
		sleep_ = std::make_unique<sim::ScopedVirtualSleep>(camera().clock());
		const parts::FlashPart *part = sim::FindFlashPart(partName);
		EXPECT_NE(part, nullptr) << partName;
		MatchedControllerRow = row;
		EXPECT_EQ(FindCommandNode(device()), 1);
		return board_->fitFlash(part ? *part : sim::DefaultFlashPart());
	}
	sim::Camera &camera() { return board_->camera(); }
	void *device() { return board_->device(); }
	sim::SpiFlash &flash() { return *board_->flash(); }
	// Values the host wrote to a register, in order (the firmware's own accesses left out).
	std::vector<uint8_t> hostWrites(uint16_t address) const
	{
		std::vector<uint8_t> out;
		for (const sim::RegisterAccess &access : board_->camera().trace().registers)
			if (access.write && access.address == address &&
			    access.path != sim::RegisterPath::Firmware)
				out.push_back(access.value);
		return out;
	}
	// Refuses every read of one register, on both channels, as a register the bus drops.
	void refuseReadsOf(uint16_t address)
	{
		camera().faults().custom =
		    [address](const sim::Call &call) -> std::optional<HRESULT> {
			bool unitRead = call.kind == CallKind::KsProperty && call.id == 1 &&
			                call.sent.size() == 4 && call.sent[3] == 0xFF &&
			                (call.sent[0] | call.sent[1] << 8) == address;
			bool driverLatch = call.kind == CallKind::PropertySetSet && call.id == 0 &&
			                   call.sent.size() == 40 &&
			                   (call.sent[24] | call.sent[25] << 8) == address;
			if (unitRead || driverLatch)
				return E_FAIL;
			return std::nullopt;
		};
	}

	// Declared before sleep_ so that it is destroyed after it: the virtual sleep uses a clock
	// owned by this board's camera.
	std::unique_ptr<sim::Board> board_;
	std::unique_ptr<sim::ScopedVirtualSleep> sleep_;
};

constexpr uint8_t StatusAfterClear = 0x00;

TEST_F(FlashPrepTest, PrepareClearsProtectionOnEveryPartEvenWithWriteProtectPulledLow)
{
	for (const parts::FlashPart &part : sim::FlashCatalog()) {
		// A set SPRL takes a write of its own: see the test below.
		if (part.lock == parts::StatusLock::UntilCleared)
			continue;
		SCOPED_TRACE(part.name);
		sim::SpiFlash &flash = build(0, part.name.c_str());
		const uint8_t protection = parts::WritableStatusBits(part);
		flash.setProtection(protection);
		camera().gpio().setBoardLevel(sim::DefaultWriteProtectPin, false);
		EXPECT_EQ(PrepareFlashForWrite(device()), 1);
		EXPECT_EQ(flash.status() & protection, StatusAfterClear);
		EXPECT_TRUE(camera().gpio().level(sim::DefaultWriteProtectPin));
		EXPECT_EQ(camera().registers().read(0x1080) & 0x01, 0);
	}
}

TEST_F(FlashPrepTest, OneClearingWriteLeavesASetSprlPartProtectedAndSaysSo)
{
	sim::SpiFlash &flash = build(0, "1f6501-64k");
	flash.setProtection(0x84); // SPRL and BP0, as an earlier owner left them
	// Makes the count of one status write below cover the first release alone.
	flash.clearCommands();
	EXPECT_EQ(PrepareFlashForWrite(device()), 0);
	EXPECT_EQ(flash.countCommands(FlashWriteStatus), 1u) << "the sequence is unchanged";
	EXPECT_EQ(flash.status() & 0x84, 0x04) << "SPRL cleared, BP0 still set";
	// The flash released and the engine disabled, as after a clear that took.
	EXPECT_EQ(camera().registers().read(0x1091) & 0x01, 1);
	EXPECT_EQ(camera().registers().read(0x1080) & 0x01, 0);
	// With SPRL clear the next release takes.
	EXPECT_EQ(PrepareFlashForWrite(device()), 1);
	// Over the two calls the masked status goes from 0x84 to 0x04 to 0x00: the first write can
	// only lift the lock, and the second clears the protection bit.
	EXPECT_EQ(flash.status() & 0x84, 0x00);
}

// Each list holds the exact values the host must write to that register, in order. An empty list
// means that the register must not be written at all.
struct PinCase {
	const char *name;
	int row;
	uint8_t config;
	std::vector<uint8_t> directionWrites;   // 0x1007
	std::vector<uint8_t> outputWrites;      // 0x1006
	std::vector<uint8_t> writeEnableOpcode; // 0x05F3
	std::vector<uint8_t> programOpcode;     // 0x05F5
	bool boardEnables;                      // 0x17C1 and 0x17C2 bit 0
};

class ReleasePinTest : public FlashPrepTest, public ::testing::WithParamInterface<PinCase>
{
};

TEST_P(ReleasePinTest, DrivesThePinAndOpcodesTheRowAsks)
{
	const PinCase &c = GetParam();
	build(c.row, "c22013-512k");
	// Start from a board whose pins are all inputs driven low.
	camera().registers().write(0x1006, 0x00);
	camera().registers().write(0x1007, 0x00);
	// The setup writes above would otherwise be counted as part of the release.
	camera().trace().clear();

	EXPECT_EQ(ReleaseWriteProtection(device(), c.config), 1);
	EXPECT_EQ(hostWrites(0x1007), c.directionWrites);
	EXPECT_EQ(hostWrites(0x1006), c.outputWrites);
	EXPECT_EQ(hostWrites(0x05F3), c.writeEnableOpcode);
	EXPECT_EQ(hostWrites(0x05F5), c.programOpcode);
	EXPECT_EQ(hostWrites(0x17C1).size(), c.boardEnables ? 1u : 0u);
	EXPECT_EQ(hostWrites(0x17C2),
	          c.boardEnables ? std::vector<uint8_t>{0x01} : std::vector<uint8_t>{});
	// Rows with opcode registers must also receive these two fixed values, once each.
	if (ControllerTable[c.row].HasOpcodeRegisters) {
		EXPECT_EQ(hostWrites(0x05F8), std::vector<uint8_t>{0x5A});
		EXPECT_EQ(hostWrites(0x05FB), std::vector<uint8_t>{0xA5});
	}
}

// The high digit of the configuration names the pin and the low two bits the level. 0x31 is pin 3
// at level 1: direction 1 << 3 = 0x08, output 0x00. 0x12 is pin 1 at level 2, so both registers
// get 0x02. Bit 3 selects the alternate encoding, where level 2 drives low and the opcodes become
// 0x04 and 0x03. Row 30 ignores that bit, so 0x1A acts there like 0x12. A second value such as
// 0x06 is the first with bit 2 added.
INSTANTIATE_TEST_SUITE_P(
    Configs, ReleasePinTest,
    ::testing::Values(
        PinCase{"LevelZeroTouchesNoPin", 0, 0x00, {}, {}, {}, {}, false},
        PinCase{"ChipIdAsConfigDrivesPin1High", 0, 0x16, {0x02}, {0x02}, {}, {}, false},
        PinCase{"LevelOneDrivesLow", 0, 0x31, {0x08}, {0x00}, {}, {}, false},
        PinCase{"OpcodeRowWritesOpcodesAndKey", 8, 0x12, {0x02}, {0x02}, {0x06}, {0x02}, false},
        PinCase{
            "AlternateEncodingLevelTwoDrivesLow", 8, 0x1A, {0x02}, {0x00}, {0x04}, {0x03}, false},
        PinCase{"AlternateEncodingLevelZeroUsesWholeByte",
                8,
                0x18,
                {0x02},
                {0x02},
                {0x04},
                {0x03},
                false},
        PinCase{
            "Row30IgnoresTheEncoding", 30, 0x1A, {0x02, 0x06}, {0x02, 0x06}, {0x06}, {0x02}, false},
        PinCase{"Row31DrivesNoPinButSetsBit2", 31, 0x12, {0x04}, {0x04}, {0x06}, {0x02}, false},
        PinCase{
            "Row32WholeRegisterWrites", 32, 0x31, {0x08, 0x0C}, {0xF7, 0xF7}, {0x06}, {0x02}, true},
        PinCase{"Row33PlainLevel", 33, 0x12, {0x02, 0x06}, {0x02, 0x06}, {0x06}, {0x02}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashPrepTest, AutoIncrementPartGetsItsProgramOpcodeAndTheEnableBeforeWriteStatus)
{
	sim::SpiFlash &flash = build(8, "bf48-64k");
	flash.clearCommands();
	EXPECT_EQ(ReleaseWriteProtection(device(), 0x12), 1);
	// This part takes 0xAF where the paged parts of the other cases get 0x02.
	EXPECT_EQ(hostWrites(0x05F5), std::vector<uint8_t>{0xAF});
	EXPECT_EQ(flash.countCommands(FlashEnableWriteStatus), 1u);
}

TEST_F(FlashPrepTest, UnrecognisedFlashWithUnreadableFirmwareTypeIsType0xFF)
{
	sim::SpiFlash &flash = build(8, "c84011-128k");
	// The ID table does not know this part, so the type would come from the row's firmware
	// register. Refusing that read removes the last source.
	refuseReadsOf(ControllerTable[8].FlashTypeRegister);
	EXPECT_EQ(ObtainFlashType(device()), FlashTypeUnreadable);

	flash.clearCommands();
	// An unreadable type does not stop the release: it succeeds with the ordinary program opcode
	// 0x02 and without the extra enable command.
	EXPECT_EQ(ReleaseWriteProtection(device(), 0x12), 1);
	EXPECT_EQ(hostWrites(0x05F5), std::vector<uint8_t>{0x02});
	EXPECT_EQ(flash.countCommands(FlashEnableWriteStatus), 0u);

	flash.clearCommands();
	// The erase does refuse this type. It returns 0 before even a write enable is sent, so the
	// flash is left untouched.
	EXPECT_EQ(EraseForWrite(0x1000, device()), 0);
	EXPECT_EQ(flash.countCommands(FlashWriteEnable), 0u);
}

TEST_F(FlashPrepTest, ConfigAddressFollowsChipIdAndFailedFetchFallsBackToChipId)
{
	build(9, "c22013-512k"); // ChipId 0x33
	EXPECT_EQ(PrepareFlashForWrite(device()), 1);
	auto firstTransfer = std::find_if(camera().trace().calls.begin(),
	                                  camera().trace().calls.end(), [](const sim::Call &call) {
		                                  return call.kind == CallKind::KsProperty &&
		                                         call.id == TransferSelector;
	                                  });
	// Stops the test before the end iterator is dereferenced when no transfer was made.
	ASSERT_NE(firstTransfer, camera().trace().calls.end());
	EXPECT_EQ(
	    std::vector<uint8_t>(firstTransfer->sent.begin(), firstTransfer->sent.begin() + 3),
	    (std::vector<uint8_t>{0x0F, 0x00, 0x81}));

	// ChipId 0x16 whose configuration cannot be fetched: 0x16 itself names pin 1, high.
	build(1, "c22013-512k");
	// Only the transfer request is refused. Register access still works, so the ChipId can be read
	// and the pins driven.
	camera().faults().refuseAll(CallKind::KsProperty, E_FAIL, TransferSelector);
	camera().registers().write(0x1007, 0x00);
	camera().trace().clear();
	EXPECT_EQ(PrepareFlashForWrite(device()), 1);
	EXPECT_EQ(hostWrites(0x1007), std::vector<uint8_t>{0x02});
	EXPECT_EQ(hostWrites(0x1006), std::vector<uint8_t>{0x02});

	// Unreadable ChipId: nothing else happens.
	refuseReadsOf(0x101F);
	camera().trace().clear();
	EXPECT_EQ(PrepareFlashForWrite(device()), 0);
	// The refused read itself leaves no register record, so an empty list shows that the call
	// stopped there, before any pin or flash access.
	EXPECT_EQ(camera().trace().registers.size(), 0u);
}

TEST_F(FlashPrepTest, FlashThatNeverLeavesBusyFailsTheReleaseAfterTenThousandPolls)
{
	sim::SpiFlash &flash = build(0, "c22013-512k");
	flash.setStuckBusy(true);
	flash.clearCommands();
	// Only the difference is checked, so sleeping done during setup does not count.
	uint64_t sleptBefore = camera().clock().sleptMs();
	EXPECT_EQ(ReleaseWriteProtection(device(), 0x00), 0);
	// One selection that is never released: the part streams its status all along.
	std::vector<uint8_t> sent = hostWrites(0x1082);
	// The opcode is sent again for each poll, which gives 10000 writes to the transmit register.
	// The flash counts a command per selection and therefore sees just one. At 1 ms a poll the
	// wait comes to 10000 ms.
	EXPECT_EQ(std::count(sent.begin(), sent.end(), FlashReadStatus), 10000);
	EXPECT_EQ(flash.countCommands(FlashReadStatus), 1u);
	EXPECT_EQ(camera().clock().sleptMs() - sleptBefore, 10000u);
	// The flash stays selected and the engine enabled.
	EXPECT_EQ(camera().registers().read(0x1091) & 0x01, 0);
	EXPECT_EQ(camera().registers().read(0x1080) & 0x01, 1);
}

// Types without an erase command are listed too, so that their refusal is tested and not merely
// assumed.
struct EraseCase {
	const char *part;
	std::optional<uint8_t> opcode; // nothing: the type has no erase command
};

class EraseTypeTest : public FlashPrepTest, public ::testing::WithParamInterface<EraseCase>
{
};

TEST_P(EraseTypeTest, SendsTheTypesEraseCommandWithTheLowAddressBits)
{
	const EraseCase &c = GetParam();
	sim::SpiFlash &flash = build(0, c.part);
	flash.clearCommands();
	// The top byte 0x7F must be dropped: the command carries 24 address bits, sent high byte first
	// as 0x01, 0x23, 0x45.
	uint8_t result = EraseForWrite(0x7F012345, device());
	if (!c.opcode) {
		EXPECT_EQ(result, 0);
		EXPECT_EQ(flash.countCommands(FlashWriteEnable), 0u);
		return;
	}
	EXPECT_EQ(result, 1);
	ASSERT_EQ(flash.countCommands(*c.opcode), 1u);
	// The erase is one of several recorded commands, so it is picked out by its opcode. The
	// assertion above guarantees that there is exactly one to find.
	for (const sim::FlashCommand &command : flash.commands()) {
		if (!command.bytes.empty() && command.bytes[0] == *c.opcode) {
			EXPECT_EQ(command.bytes,
			          (std::vector<uint8_t>{*c.opcode, 0x01, 0x23, 0x45}));
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Types, EraseTypeTest,
                         ::testing::Values(EraseCase{"c22013-512k", FlashSectorErase},
                                           EraseCase{"202011-128k", FlashBlockErase},
                                           EraseCase{"bf48-64k", FlashSectorErase},
                                           EraseCase{"1f6501-64k", std::nullopt},
                                           EraseCase{"ef3011-128k", FlashSectorErase},
                                           EraseCase{"9d7b-64k", FlashAlternateSectorErase},
                                           EraseCase{"8c3010-64k", std::nullopt},
                                           EraseCase{"c84013-512k", FlashSectorErase}),
                         [](const auto &info) {
	                         std::string name = info.param.part;
	                         // Googletest names cannot contain '-', so the part name is rewritten.
	                         std::replace(name.begin(), name.end(), '-', '_');
	                         return name;
                         });

TEST_F(FlashPrepTest, FirmwareOnlyTypeTenReportsSuccessWithoutErasing)
{
	sim::SpiFlash &flash = build(8, "c84011-128k");
	// The part is not in the ID table, so this register value decides the type.
	camera().registers().poke(ControllerTable[8].FlashTypeRegister, FlashTypeNoEraseNeeded);
	flash.clearCommands();
	// Returns 1, unlike the types without an erase command, because here the write may go ahead
	// with no erase.
	EXPECT_EQ(EraseForWrite(0x1000, device()), 1);
	EXPECT_EQ(flash.countCommands(FlashWriteEnable), 0u);
}

TEST_F(FlashPrepTest, RangeEraseCoversEveryUnitItTouchesAndNothingElse)
{
	sim::SpiFlash &flash = build(0, "c22013-512k");
	// Erasing sets bits to 1, so starting from zeros makes each erased sector visible.
	std::fill(flash.contents().begin(), flash.contents().end(), 0x00);
	flash.clearCommands();
	// 0x0FF0 + 0x2020 = 0x3010, so the last byte is 0x300F and sectors 0 to 3 are touched. The
	// first command carries the unaligned start address, the later ones the start of their sector.
	EXPECT_EQ(EraseRangeForWrite(0x0FF0, 0x2020, device()), RangeErase::Erased); // ..0x300F
	std::vector<std::vector<uint8_t>> erases;
	for (const sim::FlashCommand &command : flash.commands())
		if (!command.ignored && command.bytes.size() == 4 &&
		    command.bytes[0] == FlashSectorErase)
			erases.push_back(command.bytes);
	EXPECT_EQ(erases, (std::vector<std::vector<uint8_t>>{{0x20, 0x00, 0x0F, 0xF0},
	                                                     {0x20, 0x00, 0x10, 0x00},
	                                                     {0x20, 0x00, 0x20, 0x00},
	                                                     {0x20, 0x00, 0x30, 0x00}}));
	// Four samples per 4 KiB sector. Sector 4, from 0x4000, must still hold zeros.
	for (uint32_t a = 0; a < 0x5000; a += 0x400)
		EXPECT_EQ(flash.contents()[a], a < 0x4000 ? 0xFF : 0x00) << std::hex << a;

	flash.clearCommands();
	// An empty range still erases the one unit that contains its address.
	EXPECT_EQ(EraseRangeForWrite(0x8000, 0, device()), RangeErase::Erased);
	EXPECT_EQ(flash.countCommands(FlashSectorErase), 1u);
}

TEST_F(FlashPrepTest, BlockEraseRangeWaitsForTheFirstEraseBeforeTheSecond)
{
	// A 32 KiB block erase takes half a second: sent at once, the second would be ignored.
	sim::SpiFlash &flash = build(0, "202011-128k");
	std::fill(flash.contents().begin(), flash.contents().end(), 0x00);
	// The range ends before 0x9000 and so touches the blocks at 0x0000 and 0x8000. The byte at
	// 0x10000 belongs to the next block and must survive.
	EXPECT_EQ(EraseRangeForWrite(0x7000, 0x2000, device()), RangeErase::Erased);
	EXPECT_EQ(flash.contents()[0x0000], 0xFF);
	EXPECT_EQ(flash.contents()[0x8000], 0xFF);
	EXPECT_EQ(flash.contents()[0xFFFF], 0xFF);
	EXPECT_EQ(flash.contents()[0x10000], 0x00);
	for (const sim::FlashCommand &command : flash.commands()) {
		if (!command.bytes.empty() && command.bytes[0] == FlashBlockErase) {
			EXPECT_FALSE(command.ignored);
		}
	}
}

} // namespace
} // namespace tevra::test
