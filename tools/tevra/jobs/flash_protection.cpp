// Status register writes through the SPI engine, for the protection a job sets or puts back.
#include "tools/tevra/jobs/flash_protection.h"

#include "flash/flash_opcodes.h"
#include "flash/flash_unprotect.h"
#include "flash/spi_engine.h"
#include "parts/flash_parts.h"
#include "tools/tevra/jobs/flash_path.h"

namespace tevra::tool {

namespace {

bool Send(const uint8_t *bytes, unsigned count, void *device)
{
	return SendFlashCommand(bytes, count, device);
}

bool WriteStatusOnce(void *device, const parts::FlashPart *part, uint8_t value)
{
	const uint8_t writeEnable[] = {FlashWriteEnable};
	const uint8_t enableWriteStatus[] = {FlashEnableWriteStatus};
	const uint8_t writeStatus[] = {FlashWriteStatus, value};
	bool ok = SpiEnable(UnitFirstOps, device) && Send(writeEnable, 1, device);
	if (ok && part && part->writeStatusNeedsEnable)
		ok = Send(enableWriteStatus, 1, device);
	ok = ok && Send(writeStatus, 2, device) && WaitWhileFlashBusy(device);
	return SpiDisable(UnitFirstOps, device) && ok;
}

} // namespace

bool SendFlashCommand(const uint8_t *bytes, unsigned count, void *device)
{
	bool ok = SpiSelect(UnitFirstOps, device);
	for (unsigned i = 0; ok && i < count; ++i)
		ok = SpiSendByte(UnitFirstOps, bytes[i], device);
	return SpiRelease(UnitFirstOps, device) && ok;
}

uint8_t ProtectionBitsOf(const parts::FlashPart *part)
{
	return part ? parts::WritableStatusBits(*part) : UnknownPartProtectionBits;
}

std::optional<uint8_t> WriteFlashStatus(void *device, const parts::FlashPart *part, uint8_t value)
{
	std::optional<uint8_t> status = ReadFlashStatus(device);
	if (!status)
		return std::nullopt;
	const bool locked = part && part->lock == parts::StatusLock::UntilCleared &&
	                    (*status & parts::FlashStatusLockBit);
	if (locked && !WriteStatusOnce(device, part, uint8_t(*status & ~parts::FlashStatusLockBit)))
		return std::nullopt;
	if (!WriteStatusOnce(device, part, value))
		return std::nullopt;
	return ReadFlashStatus(device);
}

} // namespace tevra::tool
