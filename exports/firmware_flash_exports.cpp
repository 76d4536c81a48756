// CustomTevraSFRead and CustomTevraSFWrite: the flash through the firmware's eight-byte commands.
#include "tevra/tevra.h"

#include "flash/firmware_flash_access.h"

extern "C" {

TEVRA_API uint8_t TEVRA_CALL CustomTevraSFRead(int32_t address, uint8_t *buffer, int32_t length,
                                               void *device)
{
	return tevra::FirmwareFlashRead(address, buffer, length, device) ? 1 : 0;
}

TEVRA_API uint8_t TEVRA_CALL CustomTevraSFWrite(int32_t address, const uint8_t *data,
                                                int32_t length, void *device)
{
	return tevra::FirmwareFlashWrite(address, data, length, device) ? 1 : 0;
}

} // extern "C"
