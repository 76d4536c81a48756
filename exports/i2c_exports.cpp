// The sensor I2C exports: one register (driver first for writes) and blocks of registers.
#include "tevra/tevra.h"

#include "channel/property_set_channel.h"
#include "i2c/i2c_block_transfers.h"
#include "i2c/i2c_register_transactions.h"

extern "C" {

// Gives the host sensor register access with 1 for success and 0 for failure. Null pointers are
// turned away before anything is sent. A single read goes directly to the register transaction,
// while a single write tries the driver's property first and falls back to the transaction; block
// calls go to the block transfer routines.
TEVRA_API uint8_t TEVRA_CALL CustomI2CBufferRead(uint32_t registerAddress, uint32_t addressWidth,
                                                 uint32_t *value, uint32_t dataWidth,
                                                 uint8_t slaveAddress, void *device)
{
	if (!value)
		return 0;
	*value = 0;
	// The transaction yields 16 bits, so the upper half of *value is 0 after a successful read.
	uint16_t result = 0;
	if (!tevra::I2cReadRegisterTransaction(slaveAddress, registerAddress,
	                                       uint8_t(addressWidth & 0xFF), &result,
	                                       uint8_t(dataWidth & 0xFF), device))
		return 0;
	*value = result;
	return 1;
}

TEVRA_API uint8_t TEVRA_CALL CustomI2CBufferWrite(uint32_t registerAddress, uint32_t addressWidth,
                                                  uint32_t *value, uint32_t dataWidth,
                                                  uint8_t slaveAddress, void *device)
{
	if (!value)
		return 0;
	// The driver may write the register in one request; the address width does not travel.
	if (tevra::ChannelSet(tevra::SensorWriteProperty, registerAddress, *value, dataWidth,
	                      slaveAddress, device) == tevra::ChannelOk)
		return 1;
	// Reached when the driver refuses the request. Only the low 16 bits travel this way: 0x12345
	// is written as 0x2345, whereas ChannelSet was given the full value.
	return tevra::I2cWriteRegisterTransaction(
	           slaveAddress, registerAddress, uint8_t(addressWidth & 0xFF),
	           uint16_t(*value & 0xFFFF), uint8_t(dataWidth & 0xFF), device)
	           ? 1
	           : 0;
}

TEVRA_API uint8_t TEVRA_CALL ReadDataFormI2cSensor(uint8_t slaveAddress, uint32_t registerAddress,
                                                   uint8_t *buffer, uint32_t count, void *device)
{
	// A null buffer is let through when count is 0, leaving the empty transfer's result to
	// I2cBlockRead.
	if (!buffer && count > 0)
		return 0;
	return tevra::I2cBlockRead(slaveAddress, registerAddress, buffer, count, device) ? 1 : 0;
}

TEVRA_API uint8_t TEVRA_CALL WriteDataToI2cSensor(uint8_t slaveAddress, uint32_t registerAddress,
                                                  const uint8_t *buffer, uint32_t count,
                                                  void *device)
{
	if (!buffer && count > 0)
		return 0;
	return tevra::I2cBlockWrite(slaveAddress, registerAddress, buffer, count, device) ? 1 : 0;
}

} // extern "C"
