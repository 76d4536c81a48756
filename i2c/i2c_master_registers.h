// The controller's I2C master: its registers, command byte, status bits and poll bound.
#pragma once

#include <cstdint>

#include "channel/register_access.h"

namespace tevra {

// Written: the command byte. Read: the status byte.
constexpr RegisterAddress I2cControl = 0x10D0;
// The sensor's bus address byte, sent exactly as the caller gave it.
constexpr RegisterAddress I2cSlave = 0x10D1;
// Five data bytes: what a write sends, and where a read's bytes land, right-aligned.
constexpr RegisterAddress I2cDataWindow = 0x10D2;
constexpr unsigned I2cDataWindowLength = 5;
constexpr RegisterAddress I2cDataWindowLast = I2cDataWindow + I2cDataWindowLength - 1;
// Writing I2cStartValue starts the loaded transaction.
constexpr RegisterAddress I2cStart = 0x10D7;
constexpr uint8_t I2cStartValue = 0x10;

// Two set-up registers of the master that every operation writes before its first command.
constexpr RegisterAddress I2cSetupEnable = 0x10D8;
constexpr uint8_t I2cSetupEnableValue = 0x01;
constexpr RegisterAddress I2cSetupMode = 0x10D9;
// The register transactions set these bits and keep the rest; block transfers write 0x01.
constexpr uint8_t I2cSetupModeBits = 0x03;
constexpr uint8_t I2cSetupModeBlock = 0x01;

// Command byte: bit 7 always, bits 6-4 byte count, bit 1 direction, bit 0 kept from status.
constexpr uint8_t I2cCommandBase = 0x80;
constexpr unsigned I2cCommandCountShift = 4;
constexpr uint8_t I2cCommandCountMask = 0x70;
constexpr uint8_t I2cCommandRead = 0x02;
constexpr uint8_t I2cControlKeptBit = 0x01;

// Status byte: done, and the error the master raises when a byte is not acknowledged.
constexpr uint8_t I2cStatusDone = 0x04;
constexpr uint8_t I2cStatusError = 0x08;
constexpr uint8_t I2cStatusMask = I2cStatusDone | I2cStatusError;

// Completion poll: at most this many status reads, each followed by a sleep.
constexpr unsigned I2cPollLimit = 10;
constexpr uint32_t I2cPollSleepMs = 1;

// Widths of a register address or value, in bytes, as the window carries them.
constexpr uint8_t I2cMaxWidth = 2;
// Register addresses from here up take two address bytes in the block transfers.
constexpr uint32_t I2cTwoByteAddressFrom = 0x100;

constexpr uint8_t I2cCommand(uint8_t controlBits, unsigned count, bool read)
{
	return uint8_t(I2cCommandBase | (controlBits & I2cControlKeptBit) |
	               ((count << I2cCommandCountShift) & I2cCommandCountMask) |
	               (read ? I2cCommandRead : 0));
}

constexpr bool I2cSucceeded(uint8_t status)
{
	return (status & I2cStatusMask) == I2cStatusDone;
}

// Low 8 bits of a width argument, capped at two bytes; 0 stays 0.
constexpr uint8_t ClampI2cWidth(uint32_t width)
{
	uint8_t low = uint8_t(width & 0xFF);
	return low > I2cMaxWidth ? I2cMaxWidth : low;
}

constexpr uint8_t I2cHighByte(uint32_t value)
{
	return uint8_t((value >> 8) & 0xFF);
}
constexpr uint8_t I2cLowByte(uint32_t value)
{
	return uint8_t(value & 0xFF);
}

} // namespace tevra
