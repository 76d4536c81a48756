// Gpio: outputs drive their pins, inputs read the board's level.
#include "sim/gpio.h"

namespace tevra::sim {

bool Gpio::level(unsigned pin) const
{
	if (isOutput(pin))
		return (output_ >> pin) & 1;
	if (external_[pin])
		return *external_[pin];
	return boardLevel_[pin];
}

uint8_t Gpio::read(uint16_t address)
{
	switch (address) {
	case GpioInputRegister: {
		uint8_t levels = 0;
		for (unsigned pin = 0; pin < GpioPinCount; ++pin)
			levels |= uint8_t(level(pin) ? 1u << pin : 0u);
		return levels;
	}
	case GpioOutputRegister:
		return output_;
	case GpioDirectionRegister:
		return direction_;
	default:
		return 0;
	}
}

void Gpio::write(uint16_t address, uint8_t value)
{
	if (address == GpioOutputRegister)
		output_ = value;
	else if (address == GpioDirectionRegister)
		direction_ = value;
	// The input register is read-only.
}

} // namespace tevra::sim
