// I2cSensor: register pointer, auto-increment, read-only registers and unmapped addresses.
#include "sim/i2c_sensor.h"

#include <cstddef>

namespace tevra::sim {

I2cSensor::I2cSensor(I2cSensorConfig config) : config_(std::move(config))
{
	for (const SensorRegisterRange &range : config_.registers)
		for (std::size_t i = 0; i < range.resetValues.size(); ++i)
			registers_[uint16_t(range.first + i)] = {range.resetValues[i],
			                                         range.writable};
}

void I2cSensor::start(bool read)
{
	(void)read;
	addressBeingSent_ = 0;
	addressBytesSeen_ = 0;
}

void I2cSensor::advance()
{
	// The pointer is as wide as the sensor's register address and wraps at its end.
	pointer_ = uint16_t(pointer_ + 1);
	if (config_.addressWidth == 1)
		pointer_ &= 0xFF;
}

bool I2cSensor::writeByte(uint8_t byte)
{
	if (addressBytesSeen_ < config_.addressWidth) {
		addressBeingSent_ = uint16_t(addressBeingSent_ << 8 | byte);
		// The pointer moves only once the whole address has arrived.
		if (++addressBytesSeen_ == config_.addressWidth)
			pointer_ = addressBeingSent_;
		return true;
	}
	auto found = registers_.find(pointer_);
	if (found != registers_.end() && found->second.writable)
		found->second.value = byte;
	advance();
	return true;
}

uint8_t I2cSensor::readByte()
{
	uint8_t value = peek(pointer_);
	advance();
	return value;
}

uint8_t I2cSensor::peek(uint16_t address) const
{
	auto found = registers_.find(address);
	return found == registers_.end() ? 0 : found->second.value;
}

void I2cSensor::poke(uint16_t address, uint8_t value)
{
	auto found = registers_.find(address);
	if (found != registers_.end())
		found->second.value = value;
}

} // namespace tevra::sim
