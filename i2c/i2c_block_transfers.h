// Blocks of consecutive sensor registers, cut into transactions that fit the data window.
#pragma once

#include <cstdint>

#include "channel/device_object.h"

namespace tevra {

// A write transaction of the register address alone (1 or 2 bytes) that sets the pointer.
int32_t I2cAddressPhase(uint8_t slaveAddress, uint32_t registerAddress, uint8_t addressBytes,
                        DeviceObject device);

// Chunks of up to 4 data bytes below register 0x100 and 3 from there up.
int32_t I2cBlockWrite(uint8_t slaveAddress, uint32_t registerAddress, const uint8_t *data,
                      uint32_t count, DeviceObject device);

// Chunks of 5 bytes, then the remainder; each chunk preceded by its own address phase.
int32_t I2cBlockRead(uint8_t slaveAddress, uint32_t registerAddress, uint8_t *destination,
                     uint32_t count, DeviceObject device);

} // namespace tevra
