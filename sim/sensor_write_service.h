// The driver's single-request sensor write, which the driver carries out on the I2C bus.
#pragma once

#include "sim/camera.h"
#include "sim/i2c_bus.h"

namespace tevra::sim {

// The driver is built for its sensor and knows its register address width, which the
// request does not carry. It takes the slave byte from the record's low 8 bits, sends
// `addressWidth` address bytes (high first), then DataLength bytes of Value, high first.
// It refuses a DataLength other than 1 or 2, a slave address or register address too wide
// for its fields, and a write that the sensor does not acknowledge.
SensorWriteHandler MakeSensorWriteHandler(I2cBus &bus, unsigned addressWidth);

} // namespace tevra::sim
