/* linux_abi_host: the library's exports on a real camera opened through tevra_linux.h, as a C
 * host calls them. Prints what it read; exits 1 on the first export that fails. */
#include <stdio.h>
#include <string.h>

#include "tevra/tevra.h"
#include "tevra/tevra_linux.h"

#define REGISTER_ADDRESS 0x2346u
#define FLASH_BYTES 16
/* The default board's image sensor: slave byte, a 16-bit register holding one byte. */
#define SENSOR_SLAVE 0x6Cu
#define SENSOR_REGISTER 0x3000u
#define SENSOR_ADDRESS_WIDTH 2u
#define SENSOR_DATA_WIDTH 1u

static int fail(const char *what)
{
	printf("abi host: %s failed\n", what);
	return 1;
}

int main(int argc, char **argv)
{
	void *camera = NULL;
	uint8_t value = 0x77, readBack = 0;
	uint32_t sensorValue = 0x2A, sensorBack = 0;
	uint8_t viaFirmware[FLASH_BYTES], viaSpi[FLASH_BYTES];
	int32_t opened;
	int status = 0;

	if (argc != 2) {
		printf("usage: linux_abi_host CAPTURE_NODE\n");
		return 2;
	}
	opened = TevraLinuxOpenCamera(argv[1], TEVRA_LINUX_TRANSPORT_UVCVIDEO, &camera);
	if (opened < 0) {
		printf("abi host: TevraLinuxOpenCamera 0x%08X\n", (unsigned)opened);
		return 1;
	}
	if (!TevraBufferWrite(REGISTER_ADDRESS, &value, camera) ||
	    !TevraBufferRead(REGISTER_ADDRESS, &readBack, camera) || readBack != value)
		status = fail("register write and read");
	else if (!CustomI2CBufferWrite(SENSOR_REGISTER, SENSOR_ADDRESS_WIDTH, &sensorValue,
	                               SENSOR_DATA_WIDTH, SENSOR_SLAVE, camera))
		status = fail("CustomI2CBufferWrite");
	else if (!CustomI2CBufferRead(SENSOR_REGISTER, SENSOR_ADDRESS_WIDTH, &sensorBack,
	                              SENSOR_DATA_WIDTH, SENSOR_SLAVE, camera) ||
	         sensorBack != sensorValue)
		status = fail("CustomI2CBufferRead of what was written");
	else if (!CustomTevraSFRead(0, viaFirmware, FLASH_BYTES, camera))
		status = fail("CustomTevraSFRead");
	else if (TevraSFRead(0, viaSpi, FLASH_BYTES, camera) < 0 ||
	         memcmp(viaFirmware, viaSpi, FLASH_BYTES) != 0)
		status = fail("TevraSFRead, the same bytes as the firmware's");
	else
		printf("abi host: register 0x%02X, sensor 0x%02X, flash starts %.4s\n", readBack,
		       (unsigned)sensorBack, (const char *)viaFirmware);
	TevraLinuxCloseCamera(camera);
	return status;
}
