/* Tevra_lib: low-level access to a camera controller's registers, sensor I2C and SPI flash. */
#ifndef TEVRA_TEVRA_H
#define TEVRA_TEVRA_H

#include <stdint.h>

/* Every export uses the C calling convention: the caller removes the arguments. */
#if defined(_WIN32)
#define TEVRA_CALL __cdecl
#else
#define TEVRA_CALL
#endif

#if defined(TEVRA_BUILDING_LIBRARY) && !defined(_WIN32)
#define TEVRA_API __attribute__((visibility("default")))
#else
#define TEVRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* `device` is the host's COM interface pointer to the camera's capture filter, borrowed
 * for the duration of the call. Booleans are nonzero for success. */

/* Controller registers, one byte each. */
TEVRA_API uint8_t TEVRA_CALL TevraBufferRead(uint32_t address, uint8_t *data, void *device);
TEVRA_API uint8_t TEVRA_CALL TevraBufferWrite(uint32_t address, uint8_t *data, void *device);

/* One image-sensor register over the controller's I2C master. */
TEVRA_API uint8_t TEVRA_CALL CustomI2CBufferRead(uint32_t registerAddress, uint32_t addressWidth,
                                                 uint32_t *value, uint32_t dataWidth,
                                                 uint8_t slaveAddress, void *device);
TEVRA_API uint8_t TEVRA_CALL CustomI2CBufferWrite(uint32_t registerAddress, uint32_t addressWidth,
                                                  uint32_t *value, uint32_t dataWidth,
                                                  uint8_t slaveAddress, void *device);

/* Blocks of consecutive image-sensor registers. */
TEVRA_API uint8_t TEVRA_CALL ReadDataFormI2cSensor(uint8_t slaveAddress, uint32_t registerAddress,
                                                   uint8_t *buffer, uint32_t count, void *device);
TEVRA_API uint8_t TEVRA_CALL WriteDataToI2cSensor(uint8_t slaveAddress, uint32_t registerAddress,
                                                  const uint8_t *buffer, uint32_t count,
                                                  void *device);

/* The firmware's SPI flash, through the controller's SPI engine. */
TEVRA_API int32_t TEVRA_CALL TevraSFRead(int32_t address, uint8_t *buffer, int32_t count,
                                         void *device);
TEVRA_API int32_t TEVRA_CALL TevraSFWrite(int32_t address, const uint8_t *data, int32_t length,
                                          void *device);
TEVRA_API int32_t TEVRA_CALL OldTevraSFWrite(int32_t address, const uint8_t *data, int32_t length,
                                             void *device);

/* The firmware's SPI flash, eight bytes per command of the running firmware. */
TEVRA_API uint8_t TEVRA_CALL CustomTevraSFRead(int32_t address, uint8_t *buffer, int32_t length,
                                               void *device);
TEVRA_API uint8_t TEVRA_CALL CustomTevraSFWrite(int32_t address, const uint8_t *data,
                                                int32_t length, void *device);

#ifdef __cplusplus
}
#endif

#endif /* TEVRA_TEVRA_H */
