// ReadFlashId, LookUpFlashType and IdentifyFlash, through the whole-value SPI steps.
#include "flash/flash_identification.h"

#include "flash/spi_engine.h"

namespace tevra {

FlashId FlashIdBytes = {0, 0, 0};

namespace {

constexpr uint8_t TwoDeviceIdBytes = 2;

bool DeviceIdMatches(uint8_t rowId, uint8_t id)
{
	return rowId == FlashIdAnyDevice || rowId == id;
}

} // namespace

void ReadFlashId(uint8_t command, uint8_t DummyCount, uint8_t DeviceIdCount, DeviceObject device)
{
	const RegisterOps &ops = DriverFirstOps;
	SpiEnable(ops, device);
	SpiSelect(ops, device);
	SpiSendByte(ops, command, device);
	for (unsigned i = 0; i < DummyCount; ++i)
		SpiSendByte(ops, FlashDummyByte, device);
	SpiReceiveByte(ops, &FlashIdBytes.ManufacturerId, device);
	// Manufacturers beyond the first bank of JEDEC ids answer a continuation code first.
	if (FlashIdBytes.ManufacturerId == FlashContinuationCode)
		SpiReceiveByte(ops, &FlashIdBytes.ManufacturerId, device);
	SpiReceiveByte(ops, &FlashIdBytes.DeviceId1, device);
	if (DeviceIdCount == TwoDeviceIdBytes)
		SpiReceiveByte(ops, &FlashIdBytes.DeviceId2, device);
	else
		FlashIdBytes.DeviceId2 = FlashIdAnyDevice;
	// No release: 0x1091 stays 0x00, and disabling the engine ends the command on the bus.
	SpiDisable(ops, device);
}

const FlashIdRow &MatchedFlashIdRow()
{
	for (size_t row = FlashIdFirstRow; row < FlashIdTableRows; ++row) {
		const FlashIdRow &entry = FlashIdTable[row];
		if (entry.manufacturerId == FlashIdBytes.ManufacturerId &&
		    DeviceIdMatches(entry.deviceId1, FlashIdBytes.DeviceId1) &&
		    DeviceIdMatches(entry.deviceId2, FlashIdBytes.DeviceId2))
			return entry;
	}
	return FlashIdTable[0];
}

FlashType LookUpFlashType()
{
	return MatchedFlashIdRow().type;
}

FlashType IdentifyFlash(DeviceObject device)
{
	FlashType type = FlashTypeUnknown;
	for (const IdentificationTry &attempt : IdentificationTries) {
		ReadFlashId(attempt.command, attempt.DummyCount, attempt.DeviceIdCount, device);
		type = LookUpFlashType();
		if (type != FlashTypeUnknown)
			break;
	}
	return type;
}

} // namespace tevra
