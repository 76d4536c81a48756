// SpiFlashWrite and OldSpiFlashWrite: the whole write sequences around the programming methods.
#include "flash/flash_write.h"

#include "channel/extension_unit_channel.h"
#include "controller/controller_registers.h"
#include "flash/flash_opcodes.h"
#include "flash/flash_erase.h"
#include "flash/flash_identification.h"
#include "flash/flash_unprotect.h"
#include "flash/flash_write_methods.h"
#include "flash/spi_engine.h"
#include "platform/sleep.h"

namespace tevra {

namespace {

// Every GPIO pin an output driven high before the write protection is released.
constexpr uint8_t AllPinsHigh = 0xFF;
constexpr uint8_t AllPinsOutput = 0xFF;

// The fixed wait after the last erase command, before the flash is polled.
constexpr uint32_t EraseSettleMs = 1000;

// The older sequence sends 0x00 as address bits 16-23.
constexpr int64_t OldWriteAddressSpan = int64_t(1) << 16;
// It writes this to the status register: every block-protect bit clear.
constexpr uint8_t OldWriteStatusValue = 0x02;
// BP0 and BP1 still set after it show a status register that ignored the write, and so a
// flash that ignored the erase and the pages too; no part uses them for a read-only bit.
constexpr uint8_t OldWriteProtectedBits = 0x0C;
// The two bytes it clocks after a read-status command, whose answer it does not receive.
constexpr uint8_t OldStatusTrailer[] = {0x87, 0x00};
// Its pages: the last left to the closing release, address bits 16-23 sent as 0x00.
constexpr PageFraming OldFraming = {false, true};

// The whole range lies in [0, span), and so does the start address of an empty range.
bool FitsAddressSpace(int32_t address, int32_t length, int64_t span)
{
	int64_t end = int64_t(address) + (length > 0 ? length : 0);
	return address >= 0 && address < span && end <= span;
}

bool Refused(int32_t address, const uint8_t *data, int32_t length, DeviceObject device,
             int64_t span)
{
	return !device || (!data && length > 0) || !FitsAddressSpace(address, length, span);
}

void PresetGpio(DeviceObject device)
{
	uint8_t ignored = 0;
	XuReadRegister(GpioOutputRegister, &ignored, device);
	XuWriteRegister(GpioOutputRegister, AllPinsHigh, device);
	XuReadRegister(GpioOutputRegister, &ignored, device);
	XuReadRegister(GpioDirectionRegister, &ignored, device);
	XuWriteRegister(GpioDirectionRegister, AllPinsOutput, device);
}

// Waits out the fixed settling time, then polls until the last erase has finished: a large
// block erase can outlast the fixed wait, and a write enable sent while it runs is ignored.
bool SettleAfterErase(DeviceObject device)
{
	Sleep(EraseSettleMs);
	WaitSpiReady(device);
	return WaitForFlashIdle(device) == 1;
}

// The last page programs once released: the call returns when it is in the flash, and the
// next command, of this host or another, finds the flash ready. `lastStatus` gets the status
// that showed it.
int32_t FinishProgramming(DeviceObject device, uint8_t *lastStatus)
{
	if (!WaitWhileFlashBusy(device, lastStatus))
		return AbandonFlashWrite(device);
	SpiDisable(device);
	return 1;
}

int32_t FinishProgramming(DeviceObject device)
{
	uint8_t ignored = 0;
	return FinishProgramming(device, &ignored);
}

void SendWriteEnable(DeviceObject device)
{
	SpiSelect(device);
	SpiSendByte(FlashWriteEnable, device);
	SpiRelease(device);
}

void SendOldSectorErase(int64_t address, DeviceObject device)
{
	SpiSendByte(FlashSectorErase, device);
	SpiSendByte(FlashDummyByte, device);
	SpiSendByte(uint8_t((address >> 8) & 0xFF), device);
	SpiSendByte(uint8_t(address & 0xFF), device);
}

} // namespace

int32_t SpiFlashWrite(int32_t address, const uint8_t *data, int32_t length, DeviceObject device)
{
	if (Refused(address, data, length, device, FlashAddressSpan))
		return 0;
	PresetGpio(device);
	// Any other failure of the release leaves the write to go on, as it always has; a
	// status register that stayed locked would let nothing be programmed.
	if (UnprotectForWrite(device) == Unprotect::StillProtected)
		return 0;
	// A unit left unerased would be programmed over its old bytes.
	if (EraseRangeForWrite(address, length, device) == RangeErase::WaitFailed)
		return 0;
	if (!SettleAfterErase(device))
		return AbandonFlashWrite(device);

	WriteMethodChoice method = WriteMethodFor(IdentifyFlash(device));
	// The row that identification matched also knows the part's page.
	const uint32_t pageSize = MatchedFlashIdRow().pageSize;
	SpiEnable(device);
	SendWriteEnable(device);
	if (!method.method(address, data, length, pageSize, device))
		return AbandonFlashWrite(device);
	if (!method.releasesItself)
		SpiRelease(device);
	return FinishProgramming(device);
}

int32_t OldSpiFlashWrite(int32_t address, const uint8_t *data, int32_t length, DeviceObject device)
{
	if (Refused(address, data, length, device, OldWriteAddressSpan))
		return 0;
	SpiEnable(device);
	SpiSelect(device);
	SpiSendByte(FlashWriteEnable, device);
	SpiRelease(device);
	SpiSelect(device);
	SpiSendByte(FlashWriteStatus, device);
	SpiSendByte(OldWriteStatusValue, device);
	SpiRelease(device);
	SpiSelect(device);
	SpiSendByte(FlashReadStatus, device);
	for (uint8_t byte : OldStatusTrailer)
		SpiSendByte(byte, device);

	// Every sector the data reaches, each once the flash has finished what came before: the
	// status write programs like any other, and a write enable sent while it runs is ignored,
	// and so would be the erase after it.
	const int64_t end = int64_t(address) + length;
	int64_t sector = address;
	do {
		SpiRelease(device);
		if (!WaitWhileFlashBusy(device))
			return AbandonFlashWrite(device);
		SendWriteEnable(device);
		SpiSelect(device);
		SendOldSectorErase(int32_t(sector), device);
		sector = (sector / FlashSectorSize + 1) * FlashSectorSize;
	} while (sector < end);
	SpiRelease(device);
	SpiDisable(device);
	if (!SettleAfterErase(device))
		return AbandonFlashWrite(device);

	SpiEnable(device);
	SendWriteEnable(device);
	if (!ProgramByPages(OldFraming, FlashPageSize, address, data, length, device))
		return AbandonFlashWrite(device);
	SpiRelease(device);
	uint8_t status = 0;
	if (!FinishProgramming(device, &status))
		return 0;
	return status & OldWriteProtectedBits ? 0 : 1;
}

} // namespace tevra
