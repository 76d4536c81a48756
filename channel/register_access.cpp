// ReadRegister and WriteRegister: latch-then-fetch on the driver, else the extension unit.
#include "channel/register_access.h"

#include "channel/extension_unit_channel.h"
#include "channel/property_set_channel.h"

namespace tevra {

bool ReadRegisterReporting(uint32_t address, uint8_t *destination, DeviceObject device)
{
	if (!device)
		return false;
	// The set only latches the address; the byte comes with the ChannelGet after it. Once the
	// latch is taken, a failed get is final: the extension unit is tried only when the set itself
	// fails.
	if (ChannelSet(ReadProperty, address, 0, 0, 0, device) == ChannelOk)
		return ChannelGet(device, destination) == ChannelOk;
	return XuReadRegister(static_cast<uint16_t>(address & 0xFFFF), destination, device) ==
	       ChannelOk;
}

bool WriteRegisterReporting(uint32_t address, uint8_t value, DeviceObject device)
{
	if (!device)
		return false;
	if (ChannelSet(WriteProperty, address, value, 0, 0, device) == ChannelOk)
		return true;
	// Only the low 16 bits go to the extension unit, so 0x12345 lands on register 0x2345 here,
	// unlike in the record above.
	return XuWriteRegister(static_cast<uint16_t>(address & 0xFFFF), value, device) == ChannelOk;
}

void ReadRegister(RegisterAddress address, uint8_t *destination, DeviceObject device)
{
	ReadRegisterReporting(address, destination, device);
}

void WriteRegister(RegisterAddress address, uint8_t value, DeviceObject device)
{
	WriteRegisterReporting(address, value, device);
}

} // namespace tevra
