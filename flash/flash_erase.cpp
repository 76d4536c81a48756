// EraseForWrite and EraseRangeForWrite: the erase command by flash type, unit by unit.
#include "flash/flash_erase.h"

#include "flash/flash_opcodes.h"
#include "flash/flash_unprotect.h"
#include "flash/spi_engine.h"

namespace tevra {

namespace {

// 0xD8 erases 32 KiB on the small parts and 64 KiB on the larger ones; stepping by 32 KiB
// covers both, the second erase of a 64 KiB block being harmless.
constexpr uint32_t BlockEraseStep = 32 * 1024;

struct EraseRule {
	FlashType type;
	EraseCommand command;
};
constexpr EraseRule EraseRules[] = {
    {FlashTypePaged, {FlashSectorErase, FlashSectorSize, false}},
    {FlashTypeAutoIncrement, {FlashSectorErase, FlashSectorSize, false}},
    {FlashTypeSectorEraseEF, {FlashSectorErase, FlashSectorSize, false}},
    {FlashTypeSectorEraseC8, {FlashSectorErase, FlashSectorSize, false}},
    {FlashTypeBlockErase, {FlashBlockErase, BlockEraseStep, false}},
    {FlashTypeAlternateErase, {FlashAlternateSectorErase, FlashSectorSize, false}},
    {FlashTypeNoEraseNeeded, {0, 0, true}},
};
constexpr EraseCommand NoEraseCommand = {0, 0, false};

uint8_t AddressByte(int64_t address, unsigned shift)
{
	return uint8_t((uint64_t(address) >> shift) & 0xFF);
}

// Write enable, then the erase command with bits 16-23, 8-15, 0-7 of the address. Every
// access goes out whatever the one before it did; only the final disable is reported.
uint8_t SendErase(uint8_t opcode, int64_t address, DeviceObject device)
{
	const RegisterOps &ops = DriverFirstOps;
	SpiEnable(ops, device);
	SpiSelect(ops, device);
	SpiSendByte(ops, FlashWriteEnable, device);
	SpiRelease(ops, device);
	SpiSelect(ops, device);
	SpiSendByte(ops, opcode, device);
	SpiSendByte(ops, AddressByte(address, 16), device);
	SpiSendByte(ops, AddressByte(address, 8), device);
	SpiSendByte(ops, AddressByte(address, 0), device);
	SpiRelease(ops, device);
	WaitSpiReady(device);
	return SpiDisable(ops, device) ? 1 : 0;
}

} // namespace

EraseCommand EraseCommandFor(FlashType type)
{
	for (const EraseRule &rule : EraseRules)
		if (rule.type == type)
			return rule.command;
	return NoEraseCommand;
}

namespace {

// One unit with the command already chosen; a type without one reports as EraseForWrite does.
uint8_t EraseUnit(const EraseCommand &command, int64_t address, DeviceObject device)
{
	if (!command.opcode)
		return command.noEraseSucceeds ? 1 : 0;
	return SendErase(command.opcode, address, device);
}

} // namespace

uint8_t EraseForWrite(int32_t address, DeviceObject device)
{
	return EraseUnit(EraseCommandFor(ObtainFlashType(device)), address, device);
}

int32_t WaitForFlashIdle(DeviceObject device)
{
	SpiEnable(UnitFirstOps, device);
	int32_t idle = WaitWhileFlashBusy(device);
	SpiDisable(UnitFirstOps, device);
	return idle;
}

RangeErase EraseRangeForWrite(int32_t address, int32_t length, DeviceObject device)
{
	// One identification serves every unit: the flash does not change between them.
	const EraseCommand command = EraseCommandFor(ObtainFlashType(device));
	const uint32_t unit = command.unitSize;
	// The first erase names the start address itself; the others the start of their unit.
	uint8_t result = EraseUnit(command, address, device);
	if (length > 0 && unit) {
		const int64_t last = int64_t(address) + length - 1;
		for (int64_t next = (int64_t(address) / unit + 1) * unit; next <= last;
		     next += unit) {
			// A write enable sent while the last erase still runs is ignored, and so
			// would be the next erase: programming over that unit would corrupt it.
			if (!WaitForFlashIdle(device)) {
				AbandonFlashWrite(device);
				return RangeErase::WaitFailed;
			}
			result = EraseUnit(command, next, device);
		}
	}
	return result ? RangeErase::Erased : RangeErase::NotErased;
}

int32_t AbandonFlashWrite(DeviceObject device)
{
	SpiRelease(device);
	SpiDisable(device);
	return 0;
}

} // namespace tevra
