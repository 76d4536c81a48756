// The SPI-engine flash exports: TevraSFRead, TevraSFWrite and OldTevraSFWrite.
#include "tevra/tevra.h"

#include "flash/flash_read.h"
#include "flash/flash_write.h"

extern "C" {

// Passes the flash calls of the C interface straight to the library's SPI routines and returns
// their int32_t result unchanged. Address, buffer and count are not checked here. The two write
// exports take the same arguments but enter different routines.
TEVRA_API int32_t TEVRA_CALL TevraSFRead(int32_t address, uint8_t *buffer, int32_t count,
                                         void *device)
{
	return tevra::SpiFlashRead(address, buffer, count, device);
}

TEVRA_API int32_t TEVRA_CALL TevraSFWrite(int32_t address, const uint8_t *data, int32_t length,
                                          void *device)
{
	return tevra::SpiFlashWrite(address, data, length, device);
}

TEVRA_API int32_t TEVRA_CALL OldTevraSFWrite(int32_t address, const uint8_t *data, int32_t length,
                                             void *device)
{
	return tevra::OldSpiFlashWrite(address, data, length, device);
}

} // extern "C"
