// Lifting the write protection before a flash write: firmware opcodes, WP# pin, status bits.
#pragma once

#include <cstdint>

#include "channel/device_object.h"
#include "flash/flash_id_table.h"

namespace tevra {

// Controller register that holds the write-protect configuration, by ChipId family.
uint16_t WriteProtectConfigAddress(uint8_t chipId);

// The fitted flash's type: IdentifyFlash, or the firmware's own code when nothing matched.
FlashType ObtainFlashType(DeviceObject device);

// 1 once the flash's status register was cleared, 0 at the first failed step.
int32_t PrepareFlashForWrite(DeviceObject device);
int32_t ReleaseWriteProtection(DeviceObject device, uint8_t writeProtectConfig);
// 1 once the flash reports not busy; 0 on a failed access, or after FlashBusyPolls polls
// with the flash left selected. The SPI engine must be enabled.
int32_t WaitWhileFlashBusy(DeviceObject device);

} // namespace tevra
