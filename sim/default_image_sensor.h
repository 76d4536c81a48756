// The image sensor fitted to the default board: its slave byte and register map.
#pragma once

#include "sim/i2c_sensor.h"

namespace tevra::sim {

constexpr uint8_t DefaultSensorSlave = 0x6C;
// Chip id in registers 0x3000 (high) and 0x3001 (low); read-only.
constexpr uint16_t DefaultSensorIdRegister = 0x3000;
constexpr uint16_t DefaultSensorChipId = 0x2A71;

// 16-bit register addresses; control, exposure, gain, timing and a 256-byte table.
I2cSensorConfig DefaultImageSensor();

} // namespace tevra::sim
