// The controller's I2C master on registers 0x10D0-0x10D9: command, window, start, status.
#pragma once

#include <array>
#include <cstdint>
#include <set>

#include "i2c/i2c_master_registers.h"
#include "sim/i2c_bus.h"
#include "sim/register_space.h"

namespace tevra::sim {

class I2cMaster : public RegisterBlock
{
public:
	explicit I2cMaster(I2cBus &bus) : bus_(bus) {}

	uint8_t read(uint16_t address) override;
	void write(uint16_t address, uint8_t value) override;

	// Status reads after a start until the one that shows done (1: the first read does).
	void setPollsUntilDone(unsigned polls) { pollsUntilDone_ = polls ? polls : 1; }
	// A master stuck on the bus: started transactions never finish.
	void setNeverCompletes(bool stuck) { neverCompletes_ = stuck; }
	// The transaction with this index (0-based, counting starts) is not acknowledged.
	void nackTransaction(uint64_t index) { nacked_.insert(index); }

	// Bit 0 of the control register: a setting of the master that every command carries.
	void setControlBit0(bool set) { controlBit0_ = set; }
	bool controlBit0() const { return controlBit0_; }

	uint64_t starts() const { return starts_; }

private:
	uint8_t status() const;
	void start();
	void complete();

	I2cBus &bus_;
	uint8_t command_ = 0;
	uint8_t slave_ = 0;
	std::array<uint8_t, I2cDataWindowLength> window_{};
	uint8_t setupEnable_ = 0;
	uint8_t setupMode_ = 0;
	bool controlBit0_ = false;

	bool busy_ = false;
	bool done_ = false;
	bool error_ = false;
	unsigned pollsSinceStart_ = 0;
	unsigned pollsUntilDone_ = 1;
	bool neverCompletes_ = false;
	uint64_t starts_ = 0;
	std::set<uint64_t> nacked_;
};

} // namespace tevra::sim
