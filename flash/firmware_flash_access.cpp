// FirmwareFlashRead and FirmwareFlashWrite: the flash moved in eight-byte firmware commands,
// with the identification, GPIO presetting, unprotect and erase that a write needs first.
#include "flash/firmware_flash_access.h"

#include "channel/extension_unit_channel.h"
#include "controller/controller_identification.h"
#include "controller/controller_registers.h"
#include "controller/controller_table.h"
#include "flash/flash_erase.h"
#include "flash/flash_unprotect.h"
#include "flash/spi_engine.h"
#include "platform/sleep.h"

namespace tevra {

namespace {

bool Refused(int32_t address, const uint8_t *bytes, int32_t length)
{
	return !FirmwareFlashRangeAddressable(address, length) || (!bytes && length > 0);
}

// The firmware gets address bits 8-15 and 0-7 as two bytes; bit 16 travels as HighBank.
uint8_t AddressMiddle(int32_t address)
{
	return uint8_t((address >> 8) & 0xFF);
}

uint8_t AddressLow(int32_t address)
{
	return uint8_t(address & 0xFF);
}

bool ReadChunk(int32_t chunkAddress, uint8_t *destination, int32_t *highBank, DeviceObject device)
{
	*highBank = ChunkHighBank(chunkAddress, *highBank);
	return FirmwareFlashRead8(AddressMiddle(chunkAddress), AddressLow(chunkAddress),
	                          destination, *highBank, device) != 0;
}

bool WriteChunk(int32_t chunkAddress, const uint8_t *source, int32_t *highBank, DeviceObject device)
{
	*highBank = ChunkHighBank(chunkAddress, *highBank);
	return FirmwareFlashWrite8(AddressMiddle(chunkAddress), AddressLow(chunkAddress), source,
	                           *highBank, device) != 0;
}

void CopyBytes(const uint8_t *from, uint8_t *to, int32_t count)
{
	for (int32_t i = 0; i < count; ++i)
		to[i] = from[i];
}

bool PresetsLowPinsOnly(uint8_t chipId)
{
	for (uint8_t listed : LowPinPresetChipIds)
		if (listed == chipId)
			return true;
	return false;
}

// A read that fails leaves the preset 0, so the pins of `bits` are set all the same.
void SetBits(uint16_t address, uint8_t bits, DeviceObject device)
{
	uint8_t value = 0;
	XuReadRegister(address, &value, device);
	XuWriteRegister(address, uint8_t(value | bits), device);
}

} // namespace

bool FirmwareFlashRangeAddressable(int32_t address, int32_t length)
{
	if (address < 0 || address >= FirmwareFlashAddressEnd)
		return false;
	return length <= 0 || int64_t(address) + length <= FirmwareFlashAddressEnd;
}

int32_t ChunkHighBank(int32_t chunkAddress, int32_t highBank)
{
	return highBank || chunkAddress >= int32_t(HighBankAddress) ? 1 : 0;
}

int32_t FirmwareFlashRead(int32_t address, uint8_t *buffer, int32_t length, DeviceObject device)
{
	if (Refused(address, buffer, length) || !FindCommandNode(device))
		return 0;
	int32_t fullChunks = length / FirmwareChunkLength;
	int32_t tail = length % FirmwareChunkLength;
	int32_t highBank = 0;
	uint8_t chunk[FirmwareChunkLength];
	for (int32_t i = 0; i < fullChunks; ++i) {
		int32_t offset = i * FirmwareChunkLength;
		if (!ReadChunk(address + offset, chunk, &highBank, device))
			return 0;
		CopyBytes(chunk, buffer + offset, FirmwareChunkLength);
	}
	if (tail > 0) {
		int32_t offset = fullChunks * FirmwareChunkLength;
		if (!ReadChunk(address + offset, chunk, &highBank, device))
			return 0;
		CopyBytes(chunk, buffer + offset, tail);
	}
	return 1;
}

void PresetGpioForFirmwareWrite(DeviceObject device)
{
	uint8_t chipId = 0;
	if (XuReadRegister(ChipIdRegister, &chipId, device) != ChannelOk ||
	    PresetsLowPinsOnly(chipId)) {
		SetBits(GpioOutputRegister, LowPinPresetMask, device);
		SetBits(GpioDirectionRegister, LowPinPresetMask, device);
		return;
	}
	XuWriteRegister(GpioOutputRegister, AllPinsPreset, device);
	XuWriteRegister(GpioDirectionRegister, AllPinsPreset, device);
}

int32_t FirmwareFlashWrite(int32_t address, const uint8_t *data, int32_t length,
                           DeviceObject device)
{
	if (Refused(address, data, length) || !FindCommandNode(device))
		return 0;
	// Only the matched row counts: the unprotect reads it.
	uint8_t idBytes[RomIdBlockLength];
	if (!IdentifyController(device, idBytes))
		return 0;
	PresetGpioForFirmwareWrite(device);
	if (!PrepareFlashForWrite(device))
		return 0;
	// A unit left unerased would be programmed over its old bytes.
	if (EraseRangeForWrite(address, length, device) == RangeErase::WaitFailed)
		return 0;
	Sleep(FirmwareWriteEraseWaitMs);
	WaitSpiReady(device);
	// A long erase can outlast the fixed wait, and the flash ignores programming until it ends.
	if (!WaitForFlashIdle(device))
		return AbandonFlashWrite(device);

	int32_t fullChunks = length / FirmwareChunkLength;
	int32_t tail = length % FirmwareChunkLength;
	int32_t highBank = 0;
	uint8_t chunk[FirmwareChunkLength];
	for (int32_t i = 0; i < fullChunks; ++i) {
		int32_t offset = i * FirmwareChunkLength;
		CopyBytes(data + offset, chunk, FirmwareChunkLength);
		if (!WriteChunk(address + offset, chunk, &highBank, device))
			return 0;
	}
	if (tail > 0) {
		int32_t offset = fullChunks * FirmwareChunkLength;
		for (uint8_t &byte : chunk)
			byte = FirmwareChunkPadding;
		CopyBytes(data + offset, chunk, tail);
		if (!WriteChunk(address + offset, chunk, &highBank, device))
			return 0;
	}
	return 1;
}

} // namespace tevra
