// An I2C sensor: 8-bit registers behind a register pointer of 8 or 16 address bits.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/i2c_bus.h"

namespace tevra::sim {

// Consecutive registers of the sensor's map with their values after reset.
struct SensorRegisterRange {
	uint16_t first;
	std::vector<uint8_t> resetValues;
	bool writable = true;
};

struct I2cSensorConfig {
	uint8_t slaveByte = 0x6C;
	unsigned addressWidth = 2; // register address bytes the sensor takes: 1 or 2
	std::vector<SensorRegisterRange> registers;
};

class I2cSensor : public I2cDevice
{
public:
	explicit I2cSensor(I2cSensorConfig config);

	// A write sets the pointer with its first address bytes; further bytes land at the
	// pointer, which advances after every byte written or read.
	void start(bool read) override;
	bool writeByte(uint8_t byte) override;
	uint8_t readByte() override;
	void stop() override {}

	const I2cSensorConfig &config() const { return config_; }
	uint8_t slaveByte() const { return config_.slaveByte; }
	// A register's value without bus traffic; 0 for registers the map does not have.
	uint8_t peek(uint16_t address) const;
	// Sets any register of the map, read-only ones included.
	void poke(uint16_t address, uint8_t value);
	uint16_t pointer() const { return pointer_; }

private:
	struct Register {
		uint8_t value;
		bool writable;
	};
	void advance();

	I2cSensorConfig config_;
	std::map<uint16_t, Register> registers_;
	uint16_t pointer_ = 0;
	uint16_t addressBeingSent_ = 0;
	unsigned addressBytesSeen_ = 0;
};

} // namespace tevra::sim
