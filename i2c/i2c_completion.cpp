// WaitI2cCompletion: up to ten status reads, 1 ms apart, until the done bit shows.
#include "i2c/i2c_completion.h"

#include "channel/extension_unit_channel.h"
#include "i2c/i2c_master_registers.h"
#include "platform/sleep.h"

namespace tevra {

uint8_t WaitI2cCompletion(DeviceObject device)
{
	uint8_t status = 0;
	for (unsigned poll = 0; poll < I2cPollLimit; ++poll) {
		if (status & I2cStatusDone)
			break;
		// A failed read leaves the status as it was.
		XuReadRegister(I2cControl, &status, device);
		Sleep(I2cPollSleepMs);
	}
	return status;
}

} // namespace tevra
