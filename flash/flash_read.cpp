// SpiFlashRead: the read command with its address mirrored into 0x1088-0x108B, then the data.
#include "flash/flash_read.h"

#include "flash/flash_opcodes.h"
#include "flash/flash_identification.h"
#include "flash/spi_engine.h"
#include "flash/spi_engine_registers.h"

namespace tevra {

namespace {

struct AddressByteRoute {
	RegisterAddress mirror;
	unsigned shift;
};
// Most significant first, each byte also kept in its mirror register.
constexpr AddressByteRoute ReadAddressRoutes[FlashAddressBytes] = {
    {SpiReadAddressHigh, 16},
    {SpiReadAddressMiddle, 8},
    {SpiReadAddressLow, 0},
};

} // namespace

int32_t SpiFlashRead(int32_t address, uint8_t *buffer, int32_t count, DeviceObject device)
{
	if (!device || (!buffer && count > 0))
		return 0;
	// Identified first like every flash export, though reading needs no type.
	IdentifyFlash(device);
	SpiEnable(device);
	SpiSelect(device);
	WriteRegister(SpiReadCommand, FlashRead, device);
	WriteRegister(SpiTxData, FlashRead, device);
	SetRegisterBit(SpiTransfer, SpiSendBit, device);
	for (const AddressByteRoute &route : ReadAddressRoutes) {
		uint8_t byte = uint8_t((uint32_t(address) >> route.shift) & 0xFF);
		WriteRegister(route.mirror, byte, device);
		WriteRegister(SpiTxData, byte, device);
		SetRegisterBit(SpiTransfer, SpiSendBit, device);
		WaitSpiReady(device);
	}
	for (int32_t i = 0; i < count; ++i)
		SpiReceiveByte(&buffer[i], device);
	SpiRelease(device);
	SpiDisable(device);
	return 0;
}

} // namespace tevra
