// The controller's I2C master on registers 0x10D0-0x10D9: command, window, start, status.
#pragma once

#include <array>
#include <cstdint>
#include <set>

#include "sim/i2c_bus.h"
#include "sim/register_space.h"

namespace tevra::sim {

// The master's registers, 8 bits each.
constexpr uint16_t I2cControlRegister = 0x10D0; // written: the command; read: the status
constexpr uint16_t I2cSlaveRegister = 0x10D1;   // the bus address byte, sent as written
constexpr uint16_t I2cWindowFirst = 0x10D2;     // five data bytes, 0x10D2-0x10D6
constexpr unsigned I2cWindowLength = 5;
constexpr uint16_t I2cStartRegister = 0x10D7;
constexpr uint8_t I2cStartCode = 0x10; // writing it starts the loaded command
// Two set-up registers that hold what is written.
constexpr uint16_t I2cSetupEnableRegister = 0x10D8;
constexpr uint16_t I2cSetupModeRegister = 0x10D9;
constexpr uint16_t I2cMasterFirstRegister = I2cControlRegister;
constexpr uint16_t I2cMasterLastRegister = I2cSetupModeRegister;

// Command byte: bit 7 set in every command, bits 6-4 the byte count, bits 3-2 clear, bit 1
// the direction (set: read), bit 0 a setting of the master that the status reads back.
constexpr uint8_t I2cCommandMark = 0x80;
constexpr uint8_t I2cCommandCountBits = 0x70;
constexpr unsigned I2cCommandCountFirstBit = 4;
constexpr uint8_t I2cCommandReservedBits = 0x0C;
constexpr uint8_t I2cCommandReadBit = 0x02;
constexpr uint8_t I2cControlSettingBit = 0x01;
// Status byte: bit 2 once the transaction finished, bit 3 when a byte was not acknowledged.
constexpr uint8_t I2cStatusDoneBit = 0x04;
constexpr uint8_t I2cStatusErrorBit = 0x08;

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
	std::array<uint8_t, I2cWindowLength> window_{};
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
