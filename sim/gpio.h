// The controller's eight GPIO pins: input level, output level and direction registers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/register_space.h"

namespace tevra::sim {

constexpr uint16_t GpioInputRegister = 0x1005;
constexpr uint16_t GpioOutputRegister = 0x1006;
constexpr uint16_t GpioDirectionRegister = 0x1007;
constexpr unsigned GpioPinCount = 8;

class Gpio : public RegisterBlock
{
public:
	uint8_t read(uint16_t address) override;
	void write(uint16_t address, uint8_t value) override;

	// Level a pin takes while the controller does not drive it (board pull-up or pull-down).
	void setBoardLevel(unsigned pin, bool high) { boardLevel_[pin] = high; }
	// Something on the board driving the pin, overriding the pull, until cleared.
	void driveExternally(unsigned pin, std::optional<bool> level) { external_[pin] = level; }

	bool isOutput(unsigned pin) const { return (direction_ >> pin) & 1; }
	// The level on the wire: the controller's output when it drives the pin.
	bool level(unsigned pin) const;
	uint8_t outputRegister() const { return output_; }
	uint8_t directionRegister() const { return direction_; }

private:
	uint8_t output_ = 0x00;
	uint8_t direction_ = 0x00;
	std::array<bool, GpioPinCount> boardLevel_{};
	std::array<std::optional<bool>, GpioPinCount> external_{};
};

} // namespace tevra::sim
