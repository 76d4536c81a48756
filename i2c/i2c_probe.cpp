// ProbeExtensionUnit: scan, then a test read of ChipId; a second attempt when the read fails.
#include "i2c/i2c_probe.h"

#include "channel/extension_unit_channel.h"
#include "controller/controller_registers.h"
#include "i2c/i2c_master_registers.h"

namespace tevra {

namespace {

constexpr uint32_t ProbeAttempts = 2;

} // namespace

void ProbeExtensionUnit(DeviceObject device)
{
	if (ProbeMarker != 0)
		return;
	for (uint32_t attempt = 1; attempt <= ProbeAttempts; ++attempt) {
		// A failed scan is recorded as the attempt's number, so the probe is not due again.
		if (!FindExtensionUnitNode(device))
			ProbeMarker = attempt;
		uint8_t scratch = 0;
		if (XuReadRegister(ChipIdRegister, &scratch, device) == ChannelOk)
			return;
	}
}

} // namespace tevra
