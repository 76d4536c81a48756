// TevraBufferRead and TevraBufferWrite: one controller register for the host.
#include "tevra/tevra.h"

#include "channel/register_access.h"

extern "C" {

TEVRA_API uint8_t TEVRA_CALL TevraBufferRead(uint32_t address, uint8_t *data, void *device)
{
	if (!data)
		return 0;
	return tevra::ReadRegisterReporting(address, data, device) ? 1 : 0;
}

TEVRA_API uint8_t TEVRA_CALL TevraBufferWrite(uint32_t address, uint8_t *data, void *device)
{
	if (!data)
		return 0;
	return tevra::WriteRegisterReporting(address, *data, device) ? 1 : 0;
}

} // extern "C"
