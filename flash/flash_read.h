// Reading the flash through the SPI engine, one received byte per flash byte.
#pragma once

#include <cstdint>

#include "channel/device_object.h"

namespace tevra {

// Identifies the flash, then reads `count` bytes from `address` (bits 0-23 reach the flash)
// into `buffer`; a count of 0 or below sends the command and address alone. A null device,
// or a null buffer with a count above 0, sends nothing. Always 0.
int32_t SpiFlashRead(int32_t address, uint8_t *buffer, int32_t count, DeviceObject device);

} // namespace tevra
