// A device on the controller's SPI bus, as both the SPI engine and the firmware drive it.
#pragma once

#include <cstdint>

namespace tevra::sim {

class SpiDevice
{
public:
	virtual ~SpiDevice() = default;
	// Chip select goes active: a new command begins.
	virtual void select() = 0;
	// Chip select goes inactive: the command that was clocked in takes effect.
	virtual void deselect() = 0;
	// One byte clocked out to the device while one byte is clocked in from it.
	virtual uint8_t transfer(uint8_t out) = 0;
};

} // namespace tevra::sim
