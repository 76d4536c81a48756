// I2cWriteRegisterTransaction and I2cReadRegisterTransaction on the master's registers.
#include "i2c/i2c_register_transactions.h"

#include "channel/extension_unit_channel.h"
#include "i2c/i2c_completion.h"
#include "i2c/i2c_master_registers.h"
#include "i2c/i2c_probe.h"

namespace tevra {

namespace {

// Saves the mode register, sets its two transaction bits and enables the master.
uint8_t PrepareMaster(DeviceObject device)
{
	uint8_t savedMode = 0;
	XuReadRegister(I2cSetupMode, &savedMode, device);
	XuWriteRegister(I2cSetupMode, uint8_t(savedMode | I2cSetupModeBits), device);
	XuWriteRegister(I2cSetupEnable, I2cSetupEnableValue, device);
	return savedMode;
}

// A width of 0 or 1 still takes one window byte; 2 takes the high byte first.
RegisterAddress LoadWindowField(RegisterAddress next, uint32_t field, uint8_t width,
                                DeviceObject device)
{
	if (width == I2cMaxWidth)
		XuWriteRegister(next++, I2cHighByte(field), device);
	XuWriteRegister(next++, I2cLowByte(field), device);
	return next;
}

// Puts the mode and control registers back and clears the window, all but its last byte.
void RestoreMaster(uint8_t savedMode, uint8_t savedControl, DeviceObject device)
{
	XuWriteRegister(I2cSetupMode, savedMode, device);
	XuWriteRegister(I2cControl, savedControl, device);
	for (RegisterAddress address = I2cDataWindow; address < I2cDataWindowLast; ++address)
		XuWriteRegister(address, 0x00, device);
}

} // namespace

int32_t I2cWriteRegisterTransaction(uint8_t slaveAddress, uint32_t registerAddress,
                                    uint8_t addressWidth, uint16_t value, uint8_t dataWidth,
                                    DeviceObject device)
{
	ProbeExtensionUnit(device);
	uint8_t a = ClampI2cWidth(addressWidth);
	uint8_t d = ClampI2cWidth(dataWidth);

	uint8_t savedMode = PrepareMaster(device);
	uint8_t savedControl = 0;
	XuReadRegister(I2cControl, &savedControl, device);
	XuWriteRegister(I2cControl, I2cCommand(savedControl, a + d, false), device);
	XuWriteRegister(I2cSlave, slaveAddress, device);

	RegisterAddress next = LoadWindowField(I2cDataWindow, registerAddress, a, device);
	next = LoadWindowField(next, value, d, device);
	for (; next <= I2cDataWindowLast; ++next)
		XuWriteRegister(next, 0x00, device);

	XuWriteRegister(I2cStart, I2cStartValue, device);
	uint8_t status = WaitI2cCompletion(device);
	RestoreMaster(savedMode, savedControl, device);
	return I2cSucceeded(status) ? 1 : 0;
}

int32_t I2cReadRegisterTransaction(uint8_t slaveAddress, uint32_t registerAddress,
                                   uint8_t addressWidth, uint16_t *value, uint8_t dataWidth,
                                   DeviceObject device)
{
	ProbeExtensionUnit(device);
	if (dataWidth == 0)
		return 0;
	uint8_t w = ClampI2cWidth(dataWidth);

	// The register address alone, as a write, sets the sensor's register pointer.
	if (!I2cWriteRegisterTransaction(slaveAddress, registerAddress, ClampI2cWidth(addressWidth),
	                                 0, 0, device))
		return 0;

	uint8_t savedMode = PrepareMaster(device);
	uint8_t savedControl = 0;
	XuReadRegister(I2cControl, &savedControl, device);
	XuWriteRegister(I2cControl, I2cCommand(savedControl, w, true), device);
	XuWriteRegister(I2cSlave, slaveAddress, device);
	for (RegisterAddress address = I2cDataWindow; address <= I2cDataWindowLast; ++address)
		XuWriteRegister(address, 0x00, device);
	XuWriteRegister(I2cStart, I2cStartValue, device);

	uint8_t status = WaitI2cCompletion(device);
	if (!I2cSucceeded(status)) {
		XuWriteRegister(I2cSetupMode, savedMode, device);
		return 0;
	}

	// The received bytes stand right-aligned: the last one in the window's last register.
	uint8_t high = 0;
	uint8_t low = 0;
	XuReadRegister(I2cDataWindowLast - 1, &high, device);
	XuReadRegister(I2cDataWindowLast, &low, device);
	*value = w == I2cMaxWidth ? uint16_t(high << 8 | low) : low;

	RestoreMaster(savedMode, savedControl, device);
	return 1;
}

} // namespace tevra
