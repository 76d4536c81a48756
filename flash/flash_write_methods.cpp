// AutoIncrementWrite, PagedWrite and SingleCommandWrite, and the method each FlashType takes.
#include "flash/flash_write_methods.h"

#include "flash/flash_opcodes.h"
#include "flash/flash_unprotect.h"
#include "flash/spi_engine.h"
#include "platform/sleep.h"

namespace tevra {

namespace {

// Leaving auto-increment mode takes the part a moment after the write disable.
constexpr uint32_t AutoIncrementSettleMs = 100;

constexpr PageFraming PagedFraming = {true, false};
constexpr PageFraming SingleCommandFraming = {false, false};

struct WriteMethodRule {
	FlashType type;
	WriteMethodChoice choice;
};
constexpr WriteMethodRule WriteMethodRules[] = {
    {FlashTypeAutoIncrement, {AutoIncrementWrite, true}},
    {FlashTypePaged, {PagedWrite, false}},
};
constexpr WriteMethodChoice DefaultWriteMethod = {SingleCommandWrite, false};

uint8_t AddressByte(int64_t address, unsigned shift)
{
	return uint8_t((uint64_t(address) >> shift) & 0xFF);
}

void SendAddress(int64_t address, bool firstBankOnly, DeviceObject device)
{
	SpiSendByte(firstBankOnly ? FlashDummyByte : AddressByte(address, 16), device);
	SpiSendByte(AddressByte(address, 8), device);
	SpiSendByte(AddressByte(address, 0), device);
}

} // namespace

bool ProgramByPages(const PageFraming &framing, uint32_t pageSize, int32_t address,
                    const uint8_t *data, int32_t length, DeviceObject device)
{
	int64_t current = address;
	int32_t sent = 0;
	for (;;) {
		SpiSelect(device);
		SpiSendByte(FlashPageProgram, device);
		SendAddress(current, framing.firstBankOnly, device);
		while (sent < length) {
			SpiSendByte(data[sent], device);
			++sent;
			++current;
			// A page program wraps at the end of its page: the next byte needs its own.
			if (current % pageSize == 0) {
				if (sent < length || framing.releaseAtLastPageEnd)
					SpiRelease(device);
				break;
			}
		}
		if (sent >= length)
			return true;
		// The page just released is being programmed, and a write enable sent meanwhile
		// would be ignored along with the next page.
		if (!WaitWhileFlashBusy(device))
			return false;
		SpiSelect(device);
		SpiSendByte(FlashWriteEnable, device);
		SpiRelease(device);
	}
}

bool AutoIncrementWrite(int32_t address, const uint8_t *data, int32_t length, uint32_t,
                        DeviceObject device)
{
	// The first byte travels with the address; each later one in a 0xAF of its own while
	// the part advances the address itself. Nothing to write sends no 0xAF at all: the part
	// would program the next byte it is sent, the write disable.
	if (length > 0) {
		SpiSelect(device);
		SpiSendByte(FlashAutoIncrementProgram, device);
		SendAddress(address, false, device);
		for (int32_t i = 0; i < length; ++i) {
			SpiSendByte(data[i], device);
			SpiRelease(device);
			if (i + 1 < length) {
				SpiSelect(device);
				SpiSendByte(FlashAutoIncrementProgram, device);
			}
		}
	}
	SpiSelect(device);
	SpiSendByte(FlashWriteDisable, device);
	SpiRelease(device);
	Sleep(AutoIncrementSettleMs);
	WaitSpiReady(device);
	return true;
}

bool PagedWrite(int32_t address, const uint8_t *data, int32_t length, uint32_t pageSize,
                DeviceObject device)
{
	return ProgramByPages(PagedFraming, pageSize, address, data, length, device);
}

bool SingleCommandWrite(int32_t address, const uint8_t *data, int32_t length, uint32_t pageSize,
                        DeviceObject device)
{
	return ProgramByPages(SingleCommandFraming, pageSize, address, data, length, device);
}

WriteMethodChoice WriteMethodFor(FlashType type)
{
	for (const WriteMethodRule &rule : WriteMethodRules)
		if (rule.type == type)
			return rule.choice;
	return DefaultWriteMethod;
}

} // namespace tevra
