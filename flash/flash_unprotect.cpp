// Write-protection release: firmware opcode registers, the WP# pin, the status register.
#include "flash/flash_unprotect.h"

#include "channel/command_selectors.h"
#include "channel/extension_unit_channel.h"
#include "controller/controller_identification.h"
#include "controller/controller_registers.h"
#include "controller/controller_table.h"
#include "flash/firmware_flash_registers.h"
#include "flash/flash_opcodes.h"
#include "flash/flash_identification.h"
#include "flash/spi_engine.h"
#include "platform/sleep.h"

namespace tevra {

namespace {

// WriteProtectConfig: pin number in bits 4-6, encoding selector in bits 2-3, level code in 0-1.
constexpr unsigned ConfigPinShift = 4;
constexpr uint8_t ConfigPinMask = 0x07;
constexpr uint8_t ConfigEncodingMask = 0x0C;
constexpr uint8_t ConfigAlternateEncoding = 0x08;
constexpr uint8_t ConfigLevelMask = 0x03;

// Level codes: 0 leaves the pin alone, 1 drives it low, anything else high.
constexpr uint8_t LevelNone = 0;
constexpr uint8_t LevelLow = 1;
constexpr uint8_t LevelHigh = 2;
constexpr uint8_t AlternateLevelLow = 2;
constexpr uint8_t AlternateLevelHigh = 3;

// What the firmware is told to send under the alternate encoding.
constexpr uint8_t AlternateWriteEnableOpcode = FlashWriteDisable;
constexpr uint8_t AlternateProgramOpcode = FlashRead;

// Extra enables the boards of some rows need once the flash is unprotected.
constexpr uint8_t BoardEnableBit = 0x04;     // of the GPIO output and direction registers
constexpr uint16_t RowTQ100EnableA = 0x17C1; // bit 0 set
constexpr uint16_t RowTQ100EnableB = 0x17C2; // bit 0 set
constexpr uint8_t RowTQ100EnableBit = 0x01;

constexpr uint32_t FlashBusyPolls = 10000;
constexpr uint32_t FlashBusyPollIntervalMs = 1;

struct ProtectionConfig {
	uint8_t pin;
	uint8_t level;
	bool alternate;
};

bool IsPlainLevelRow(int32_t row)
{
	return row >= FirstPlainLevelRow && row <= LastPlainLevelRow;
}

ProtectionConfig DecodeConfig(uint8_t config, int32_t row)
{
	ProtectionConfig decoded{uint8_t((config >> ConfigPinShift) & ConfigPinMask),
	                         uint8_t(config & ConfigLevelMask), false};
	if (IsPlainLevelRow(row) || (config & ConfigEncodingMask) != ConfigAlternateEncoding)
		return decoded;
	decoded.alternate = true;
	if (decoded.level == AlternateLevelLow)
		decoded.level = LevelLow;
	else if (decoded.level == AlternateLevelHigh)
		decoded.level = LevelHigh;
	else
		decoded.level = config; // the whole byte, neither 0 nor 1: drives the pin high
	return decoded;
}

bool Read(uint16_t address, uint8_t *value, DeviceObject device)
{
	return XuReadRegister(address, value, device) == ChannelOk;
}

bool Write(uint16_t address, uint8_t value, DeviceObject device)
{
	return XuWriteRegister(address, value, device) == ChannelOk;
}

// Read into a byte preset to 0, OR the bits in, write back; the outcome is not examined.
void SetBits(uint16_t address, uint8_t bits, DeviceObject device)
{
	uint8_t value = 0;
	XuReadRegister(address, &value, device);
	XuWriteRegister(address, uint8_t(value | bits), device);
}

bool LoadFirmwareOpcodes(const ProtectionConfig &config, FlashType type, DeviceObject device)
{
	uint8_t ignored = 0;
	if (!Read(FlashWriteEnableOpcodeRegister, &ignored, device))
		return false;
	if (!Write(FlashWriteEnableOpcodeRegister,
	           config.alternate ? AlternateWriteEnableOpcode : FlashWriteEnable, device))
		return false;
	for (unsigned i = 0; i < FlashWriteKeyLength; ++i)
		if (!Write(uint16_t(FlashWriteKeyRegister + i), FlashWriteKey[i], device))
			return false;
	if (!Read(FlashProgramOpcodeRegister, &ignored, device))
		return false;
	uint8_t program =
	    type == FlashTypeAutoIncrement ? FlashAutoIncrementProgram : FlashPageProgram;
	return Write(FlashProgramOpcodeRegister,
	             config.alternate ? AlternateProgramOpcode : program, device);
}

// Row TQ100's board takes whole-register writes and its own enables; nothing is examined.
void DriveRowTQ100Pin(const ProtectionConfig &config, DeviceObject device)
{
	if (config.level != LevelNone) {
		uint8_t mask = uint8_t(1u << config.pin);
		XuWriteRegister(GpioDirectionRegister, mask, device);
		XuWriteRegister(GpioOutputRegister,
		                config.level == LevelLow ? uint8_t(~mask) : mask, device);
	}
	SetBits(GpioOutputRegister, BoardEnableBit, device);
	SetBits(GpioDirectionRegister, BoardEnableBit, device);
	SetBits(RowTQ100EnableA, RowTQ100EnableBit, device);
	SetBits(RowTQ100EnableB, RowTQ100EnableBit, device);
}

bool DrivePin(const ProtectionConfig &config, DeviceObject device)
{
	if (config.level == LevelNone)
		return true;
	uint8_t direction = 0;
	uint8_t output = 0;
	uint8_t mask = uint8_t(1u << config.pin);
	if (!Read(GpioDirectionRegister, &direction, device) ||
	    !Read(GpioOutputRegister, &output, device))
		return false;
	if (!Write(GpioDirectionRegister, uint8_t(direction | mask), device))
		return false;
	output = config.level == LevelLow ? uint8_t(output & ~mask) : uint8_t(output | mask);
	return Write(GpioOutputRegister, output, device);
}

// One command of opcode bytes in its own selection, every access examined.
bool SendCommand(const uint8_t *bytes, unsigned count, DeviceObject device)
{
	if (!SpiSelect(UnitFirstOps, device))
		return false;
	for (unsigned i = 0; i < count; ++i)
		if (!SpiSendByte(UnitFirstOps, bytes[i], device))
			return false;
	return SpiRelease(UnitFirstOps, device);
}

// The status the last wait read shows whether the write took: a part whose status register
// was locked keeps protection bits set (`protectionBits` of its table row).
Unprotect ClearStatusRegister(FlashType type, uint8_t protectionBits, DeviceObject device)
{
	static constexpr uint8_t writeEnable[] = {FlashWriteEnable};
	static constexpr uint8_t enableWriteStatus[] = {FlashEnableWriteStatus};
	static constexpr uint8_t writeStatusClear[] = {FlashWriteStatus, 0x00};

	uint8_t status = 0;
	if (!SpiEnable(UnitFirstOps, device))
		return Unprotect::Failed;
	if (!SendCommand(writeEnable, 1, device) || !WaitWhileFlashBusy(device))
		return Unprotect::Failed;
	if (type == FlashTypeAutoIncrement && !SendCommand(enableWriteStatus, 1, device))
		return Unprotect::Failed;
	if (!SendCommand(writeStatusClear, 2, device) || !WaitWhileFlashBusy(device, &status))
		return Unprotect::Failed;
	if (!SpiDisable(UnitFirstOps, device))
		return Unprotect::Failed;
	return status & protectionBits ? Unprotect::StillProtected : Unprotect::Released;
}

} // namespace

FlashType ObtainFlashType(DeviceObject device)
{
	FlashType type = IdentifyFlash(device);
	if (type != FlashTypeUnknown)
		return type;
	uint8_t firmwareType = 0;
	if (!Read(ControllerTable[MatchedControllerRow].FlashTypeRegister, &firmwareType, device))
		return FlashTypeUnreadable;
	return firmwareType;
}

int32_t PrepareFlashForWrite(DeviceObject device)
{
	return UnprotectForWrite(device) == Unprotect::Released ? 1 : 0;
}

Unprotect UnprotectForWrite(DeviceObject device)
{
	uint8_t chipId = 0;
	if (!Read(ChipIdRegister, &chipId, device))
		return Unprotect::Failed;
	uint8_t config = chipId;
	if (ReadMemoryRequest(device, WriteProtectConfigAddress(chipId), 1)) {
		uint8_t answer[8];
		if (ReadMemoryResult(device, answer))
			config = answer[0];
	}
	return ReleaseProtection(device, config);
}

int32_t ReleaseWriteProtection(DeviceObject device, uint8_t writeProtectConfig)
{
	return ReleaseProtection(device, writeProtectConfig) == Unprotect::Released ? 1 : 0;
}

Unprotect ReleaseProtection(DeviceObject device, uint8_t writeProtectConfig)
{
	FlashType type = ObtainFlashType(device);
	// The row identification matched, row 0 when the type came from the firmware.
	const uint8_t protectionBits = MatchedFlashIdRow().protectionBits;
	int32_t row = MatchedControllerRow;
	ProtectionConfig config = DecodeConfig(writeProtectConfig, row);

	if (ControllerTable[row].HasOpcodeRegisters && !LoadFirmwareOpcodes(config, type, device))
		return Unprotect::Failed;

	if (row == RowTQ100)
		DriveRowTQ100Pin(config, device);
	else if (row != RowTP100 && !DrivePin(config, device))
		return Unprotect::Failed;

	Unprotect cleared = ClearStatusRegister(type, protectionBits, device);
	if (cleared == Unprotect::Failed)
		return cleared;

	if (row != RowTQ100 && IsPlainLevelRow(row)) {
		SetBits(GpioOutputRegister, BoardEnableBit, device);
		SetBits(GpioDirectionRegister, BoardEnableBit, device);
	}
	return cleared;
}

int32_t WaitWhileFlashBusy(DeviceObject device)
{
	uint8_t ignored = 0;
	return WaitWhileFlashBusy(device, &ignored);
}

int32_t WaitWhileFlashBusy(DeviceObject device, uint8_t *lastStatus)
{
	for (uint32_t poll = 0; poll < FlashBusyPolls; ++poll) {
		// Each poll is a fresh read-status command; a busy flash is not released between.
		uint8_t status = 0;
		if (!SpiSelect(UnitFirstOps, device) ||
		    !SpiSendByte(UnitFirstOps, FlashReadStatus, device) ||
		    !SpiReceiveByte(UnitFirstOps, &status, device))
			return 0;
		*lastStatus = status;
		if (!(status & FlashStatusBusy))
			return SpiRelease(UnitFirstOps, device) ? 1 : 0;
		Sleep(FlashBusyPollIntervalMs);
	}
	return 0;
}

} // namespace tevra
