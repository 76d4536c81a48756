// Lifting the write protection before a flash write: firmware opcodes, WP# pin, status bits.
#pragma once

#include <cstdint>

#include "channel/device_object.h"
#include "flash/flash_id_table.h"

namespace tevra {

struct WriteProtectConfigLocation {
	uint8_t chipId;
	uint16_t address;
};
// Where each controller family's firmware keeps the write-protect configuration byte.
inline constexpr WriteProtectConfigLocation WriteProtectConfigLocations[] = {
    {0x16, 0x5834}, {0x32, 0xC034}, {0x75, 0xC034}, {0x76, 0xC034}, {0x33, 0x000F},
};
inline constexpr uint16_t DefaultWriteProtectConfigAddress = 0x8034;

constexpr uint16_t WriteProtectConfigAddress(uint8_t chipId)
{
	for (const WriteProtectConfigLocation &location : WriteProtectConfigLocations)
		if (location.chipId == chipId)
			return location.address;
	return DefaultWriteProtectConfigAddress;
}

// The fitted flash's type: IdentifyFlash, or the firmware's own code when nothing matched.
FlashType ObtainFlashType(DeviceObject device);

// How a release of the write protection ended. StillProtected: every step went through, but
// the status read after the clearing write still shows protection bits the part's row names
// (a status register locked by SPRL takes a write of its own); the flash is then released
// and the SPI engine disabled.
enum class Unprotect : uint8_t { Released, Failed, StillProtected };
Unprotect UnprotectForWrite(DeviceObject device);
Unprotect ReleaseProtection(DeviceObject device, uint8_t writeProtectConfig);
// 1 once the flash's status register was cleared, 0 at the first failed step or while the
// status still shows protection.
int32_t PrepareFlashForWrite(DeviceObject device);
int32_t ReleaseWriteProtection(DeviceObject device, uint8_t writeProtectConfig);
// 1 once the flash reports not busy; 0 on a failed access, or after FlashBusyPolls polls
// with the flash left selected. The SPI engine must be enabled. `lastStatus` gets the last
// status byte read.
int32_t WaitWhileFlashBusy(DeviceObject device);
int32_t WaitWhileFlashBusy(DeviceObject device, uint8_t *lastStatus);

} // namespace tevra
