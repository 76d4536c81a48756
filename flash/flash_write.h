// Programming the flash through the SPI engine: unprotect, erase, then the type's method.
#pragma once

#include <cstdint>

#include "channel/device_object.h"

namespace tevra {

// Releases the write protection, erases every unit [address, address + length) touches and
// programs the data with the method of the flash's type. 0, with nothing sent, for a null
// device, null data with a length above 0, or a range outside the 24-bit address space;
// 0 when the flash did not come ready after the erase, after a page or after the last one,
// with nothing sent from then on; 1 otherwise. Returns with the last page programmed.
int32_t SpiFlashWrite(int32_t address, const uint8_t *data, int32_t length, DeviceObject device);

// The older fixed sequence for the first 64 KiB: status register 0x02, 4 KiB sector erases,
// page programs, with no identification and no GPIO. Refuses what SpiFlashWrite refuses,
// and any range past 64 KiB.
int32_t OldSpiFlashWrite(int32_t address, const uint8_t *data, int32_t length, DeviceObject device);

} // namespace tevra
