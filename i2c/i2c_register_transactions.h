// One sensor register over the I2C master: a write transaction, and a read as two of them.
#pragma once

#include <cstdint>

#include "channel/device_object.h"

namespace tevra {

// Widths are clamped to 0-2 bytes. Returns 1 when the master reports done without error.
int32_t I2cWriteRegisterTransaction(uint8_t slaveAddress, uint32_t registerAddress,
                                    uint8_t addressWidth, uint16_t value, uint8_t dataWidth,
                                    DeviceObject device);

// Sets the sensor's register pointer, then reads 1 or 2 bytes; stores only on success.
int32_t I2cReadRegisterTransaction(uint8_t slaveAddress, uint32_t registerAddress,
                                   uint8_t addressWidth, uint16_t *value, uint8_t dataWidth,
                                   DeviceObject device);

} // namespace tevra
