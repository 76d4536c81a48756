// Whole-part erase: the chip erase command, or the largest blocks, each waited for as specified.
#include "tools/tevra/jobs/flash_part_erase.h"

#include "flash/flash_opcodes.h"
#include "flash/flash_unprotect.h"
#include "flash/spi_engine.h"
#include "parts/flash_parts.h"
#include "platform/sleep.h"
#include "tools/tevra/cli/errors.h"
#include "files/hex_text.h"
#include "tools/tevra/jobs/address_text.h"
#include "tools/tevra/jobs/interrupts.h"
#include "tools/tevra/jobs/flash_path.h"
#include "tools/tevra/jobs/flash_protection.h"

namespace tevra::tool {

namespace {

// After the typical time, the status is polled this often until the maximum has passed.
constexpr uint32_t BusyPollMs = 10;
constexpr uint64_t UsPerMs = 1000;

// Waits out one erase: its typical time at once, then polls until WIP clears or the datasheet's
// maximum (and one poll more) has passed. True once the part is ready.
bool WaitErase(const parts::FlashEraser &eraser, void *device)
{
	uint64_t waitedMs = eraser.time.typicalUs / UsPerMs;
	Sleep(uint32_t(waitedMs));
	const uint64_t maximumMs = eraser.time.maximumUs / UsPerMs + BusyPollMs;
	for (;;) {
		const std::optional<uint8_t> status = ReadFlashStatus(device);
		if (!status)
			return false;
		if (!(*status & FlashStatusBusy))
			return true;
		if (waitedMs >= maximumMs)
			return false;
		Sleep(BusyPollMs);
		waitedMs += BusyPollMs;
	}
}

// One erase command: the write enable, the opcode and, for a block, its address.
bool SendErase(const parts::FlashEraser &eraser, uint32_t address, void *device)
{
	const uint8_t writeEnable[] = {FlashWriteEnable};
	const uint8_t command[] = {eraser.opcode, uint8_t(address >> 16), uint8_t(address >> 8),
	                           uint8_t(address)};
	const unsigned length = eraser.wholePart ? 1 : 1 + FlashAddressBytes;
	bool ok = SpiEnable(UnitFirstOps, device) && SendFlashCommand(writeEnable, 1, device) &&
	          SendFlashCommand(command, length, device);
	return SpiDisable(UnitFirstOps, device) && ok;
}

} // namespace

const parts::FlashEraser *WholePartEraser(const parts::FlashPart &part)
{
	const parts::FlashEraser *best = nullptr;
	for (const parts::FlashEraser &eraser : part.erasers) {
		if (eraser.wholePart)
			return &eraser;
		if (!best || eraser.blockSize > best->blockSize)
			best = &eraser;
	}
	return best;
}

PartErase EraseWholePart(void *device, const parts::FlashPart &part,
                         const parts::FlashEraser &eraser)
{
	// Block protection makes the part ignore an erase; WP# and SRWD guard the status only.
	const std::optional<uint8_t> before = ReadFlashStatus(device);
	if (!before)
		throw DeviceError("reading the flash's status register failed: nothing was erased");
	if (*before & part.protectBits) {
		const Unprotect released = UnprotectForWrite(device);
		// A status register that its lock bit kept takes a write of its own.
		const std::optional<uint8_t> status = released == Unprotect::StillProtected
		                                          ? WriteFlashStatus(device, &part, 0)
		                                          : ReadFlashStatus(device);
		if (released == Unprotect::Failed || !status || (*status & part.protectBits))
			throw DeviceError(
			    "lifting the flash's block protection failed: nothing was erased");
	}
	PartErase done{&eraser, 0};
	const uint32_t step = eraser.wholePart ? part.size : eraser.blockSize;
	for (uint64_t at = 0; at < part.size; at += step) {
		const std::string held =
		    at ? RangeText(0, at) + " is erased, what follows its old contents"
		       : "nothing was erased";
		if (InterruptRequested())
			throw Interrupted("interrupted (Ctrl-C): " + held +
			                  ". Erase the part again");
		const bool sent = SendErase(eraser, uint32_t(at), device);
		if (sent)
			++done.commands;
		if (!sent || !WaitErase(eraser, device))
			throw DeviceError(
			    "erasing the flash at " + RangeText(at, at + step) + " with " +
			    files::Hex(eraser.opcode, 2) +
			    (sent ? " did not end within its datasheet's " +
			                std::to_string(eraser.time.maximumUs / UsPerMs) + " ms"
			          : " failed") +
			    ": " + RangeText(at, at + step) + " may now be partly erased" +
			    (at ? "; " + held : "") + ". Erase the part again");
	}
	return done;
}

} // namespace tevra::tool
