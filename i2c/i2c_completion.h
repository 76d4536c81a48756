// WaitI2cCompletion: the bounded poll of the I2C master's status after a start.
#pragma once

#include <cstdint>

#include "channel/device_object.h"

namespace tevra {

// The last status byte read, or 0 when no status read succeeded.
uint8_t WaitI2cCompletion(DeviceObject device);

} // namespace tevra
