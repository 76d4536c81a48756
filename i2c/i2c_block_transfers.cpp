// I2cAddressPhase, I2cBlockWrite and I2cBlockRead on the master's registers.
#include "i2c/i2c_block_transfers.h"

#include "channel/extension_unit_channel.h"
#include "i2c/i2c_completion.h"
#include "i2c/i2c_master_registers.h"
#include "i2c/i2c_probe.h"

namespace tevra {

namespace {

// One address byte below 0x100, else two; the choice is made anew for every chunk.
uint8_t AddressBytesFor(uint32_t registerAddress)
{
	// The chunk's first register alone decides: a write from 0xFE still sends one address byte
	// with four data bytes, and the next chunk, at 0x102, sends two.
	return registerAddress < I2cTwoByteAddressFrom ? 1 : 2;
}

// Loads the address bytes, high byte first, from the start of the window; returns the next.
RegisterAddress LoadAddress(uint32_t registerAddress, uint8_t addressBytes, DeviceObject device)
{
	RegisterAddress next = I2cDataWindow;
	if (addressBytes == 2)
		XuWriteRegister(next++, I2cHighByte(registerAddress), device);
	XuWriteRegister(next++, I2cLowByte(registerAddress), device);
	return next;
}

// The bound is inclusive and `next` may already lie past it: after a full window it is 0x10D7,
// which is I2cStart, so the loop must write nothing then.
void ClearWindowFrom(RegisterAddress next, DeviceObject device)
{
	for (; next <= I2cDataWindowLast; ++next)
		XuWriteRegister(next, 0x00, device);
}

void SetUpForBlock(DeviceObject device)
{
	XuWriteRegister(I2cSetupMode, I2cSetupModeBlock, device);
	XuWriteRegister(I2cSetupEnable, I2cSetupEnableValue, device);
}

// Starts a read of `count` bytes into the cleared window and waits for it.
bool ReadChunk(uint8_t slaveAddress, uint8_t controlBits, unsigned count, DeviceObject device)
{
	// Five bytes with bit 0 clear give 0x80 | 0x50 | 0x02 = 0xD2.
	XuWriteRegister(I2cControl, I2cCommand(controlBits, count, true), device);
	XuWriteRegister(I2cSlave, slaveAddress, device);
	ClearWindowFrom(I2cDataWindow, device);
	XuWriteRegister(I2cStart, I2cStartValue, device);
	return I2cSucceeded(WaitI2cCompletion(device));
}

} // namespace

// Sets the sensor's pointer for the read that follows. The status is taken before the control
// register is restored, because both use the same address.
int32_t I2cAddressPhase(uint8_t slaveAddress, uint32_t registerAddress, uint8_t addressBytes,
                        DeviceObject device)
{
	// The preset stands if the read fails; bit 0 of the command is then 0, and 0x00 is what gets
	// restored.
	uint8_t savedControl = 0;
	XuReadRegister(I2cControl, &savedControl, device);
	SetUpForBlock(device);
	XuWriteRegister(I2cControl, I2cCommand(savedControl, addressBytes, false), device);
	XuWriteRegister(I2cSlave, slaveAddress, device);
	// Register 0x30 with one address byte leaves the window as 30 00 00 00 00; 0x1234 with two
	// leaves 12 34 00 00 00.
	ClearWindowFrom(LoadAddress(registerAddress, addressBytes, device), device);
	XuWriteRegister(I2cStart, I2cStartValue, device);
	uint8_t status = WaitI2cCompletion(device);
	XuWriteRegister(I2cControl, savedControl, device);
	ClearWindowFrom(I2cDataWindow, device);
	return I2cSucceeded(status) ? 1 : 0;
}

// Ten bytes from 0xFA go out as 4 at 0xFA, 4 at 0xFE and 2 at 0x102. A failed chunk ends the write
// with 0, and the chunks before it stay written. A count of 0 starts no transaction and returns 1.
int32_t I2cBlockWrite(uint8_t slaveAddress, uint32_t registerAddress, const uint8_t *data,
                      uint32_t count, DeviceObject device)
{
	ProbeExtensionUnit(device);
	SetUpForBlock(device);
	uint8_t controlBits = 0;
	XuReadRegister(I2cControl, &controlBits, device);

	uint32_t written = 0;
	while (written < count) {
		uint8_t addressBytes = AddressBytesFor(registerAddress);
		// Address and data share the five-byte window, which leaves 4 data bytes after a one-byte
		// address and 3 after a two-byte one.
		uint32_t room = I2cDataWindowLength - addressBytes;
		uint32_t chunk = count - written < room ? count - written : room;

		XuWriteRegister(I2cControl, I2cCommand(controlBits, addressBytes + chunk, false),
		                device);
		XuWriteRegister(I2cSlave, slaveAddress, device);
		RegisterAddress next = LoadAddress(registerAddress, addressBytes, device);
		for (uint32_t i = 0; i < chunk; ++i)
			XuWriteRegister(next++, data[written + i], device);
		ClearWindowFrom(next, device);
		XuWriteRegister(I2cStart, I2cStartValue, device);

		registerAddress += chunk;
		written += chunk;
		if (!I2cSucceeded(WaitI2cCompletion(device)))
			return 0;
	}
	return 1;
}

int32_t I2cBlockRead(uint8_t slaveAddress, uint32_t registerAddress, uint8_t *destination,
                     uint32_t count, DeviceObject device)
{
	// An empty read returns 0 before touching the device, whereas an empty write returns 1.
	if (count == 0)
		return 0;
	ProbeExtensionUnit(device);
	uint8_t controlBits = 0;
	XuReadRegister(I2cControl, &controlBits, device);
	SetUpForBlock(device);

	uint8_t scratch[I2cDataWindowLength] = {};
	// A count of 12 makes two full chunks, filling destination[0] to [9], and a rest of 2.
	uint32_t fullChunks = count / I2cDataWindowLength;
	for (uint32_t index = 0; index < fullChunks; ++index) {
		if (!I2cAddressPhase(slaveAddress, registerAddress,
		                     AddressBytesFor(registerAddress), device))
			return 0;
		if (!ReadChunk(slaveAddress, controlBits, I2cDataWindowLength, device))
			return 0;
		// Zeroed for each full chunk, so a register read that fails yields 0 and not the previous
		// chunk's byte.
		for (uint8_t &byte : scratch)
			byte = 0;
		for (unsigned i = 0; i < I2cDataWindowLength; ++i)
			XuReadRegister(RegisterAddress(I2cDataWindow + i), &scratch[i], device);
		for (unsigned i = 0; i < I2cDataWindowLength; ++i)
			destination[index * I2cDataWindowLength + i] = scratch[i];
		registerAddress += I2cDataWindowLength;
	}

	uint32_t rest = count % I2cDataWindowLength;
	if (rest == 0)
		return 1;
	if (!I2cAddressPhase(slaveAddress, registerAddress, AddressBytesFor(registerAddress),
	                     device))
		return 0;
	if (!ReadChunk(slaveAddress, controlBits, rest, device))
		return 0;
	// The final chunk's bytes stand right-aligned; the scratch keeps what it held before.
	for (uint32_t i = rest; i-- > 0;)
		XuReadRegister(RegisterAddress(I2cDataWindowLast - (rest - 1 - i)), &scratch[i],
		               device);
	// With a rest of 2, scratch[0] came from 0x10D5 and scratch[1] from 0x10D6.
	for (uint32_t i = 0; i < rest; ++i)
		destination[fullChunks * I2cDataWindowLength + i] = scratch[i];
	return 1;
}

} // namespace tevra
