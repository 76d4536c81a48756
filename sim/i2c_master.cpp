// I2cMaster: a start runs the loaded command on the bus once the status poll sees it finish.
#include "sim/i2c_master.h"

#include "i2c/i2c_master_registers.h"

namespace tevra::sim {

namespace {

// Command bits that must be clear: the master refuses a command that sets them.
constexpr uint8_t CommandReservedBits = 0x0C;

unsigned CommandCount(uint8_t command)
{
	return (command & I2cCommandCountMask) >> I2cCommandCountShift;
}

} // namespace

uint8_t I2cMaster::status() const
{
	return uint8_t((controlBit0_ ? I2cControlKeptBit : 0) | (done_ ? I2cStatusDone : 0) |
	               (error_ ? I2cStatusError : 0));
}

uint8_t I2cMaster::read(uint16_t address)
{
	switch (address) {
	case I2cControl:
		if (busy_ && !neverCompletes_ && ++pollsSinceStart_ >= pollsUntilDone_)
			complete();
		return status();
	case I2cSlave:
		return slave_;
	case I2cSetupEnable:
		return setupEnable_;
	case I2cSetupMode:
		return setupMode_;
	case I2cStart:
		return 0;
	default:
		return window_[address - I2cDataWindow];
	}
}

void I2cMaster::write(uint16_t address, uint8_t value)
{
	switch (address) {
	case I2cControl:
		command_ = value;
		controlBit0_ = value & I2cControlKeptBit;
		break;
	case I2cSlave:
		slave_ = value;
		break;
	case I2cSetupEnable:
		setupEnable_ = value;
		break;
	case I2cSetupMode:
		setupMode_ = value;
		break;
	case I2cStart:
		if (value == I2cStartValue)
			start();
		break;
	default:
		window_[address - I2cDataWindow] = value;
	}
}

void I2cMaster::start()
{
	busy_ = true;
	done_ = false;
	error_ = false;
	pollsSinceStart_ = 0;
	++starts_;
}

// The bus transaction happens when the status shows it done: a stuck master moves nothing.
void I2cMaster::complete()
{
	busy_ = false;
	done_ = true;
	bool read = command_ & I2cCommandRead;
	unsigned count = CommandCount(command_);
	if (!(command_ & I2cCommandBase) || (command_ & CommandReservedBits) ||
	    count > window_.size()) {
		error_ = true;
		return;
	}
	if (nacked_.count(starts_ - 1)) {
		bus_.refuse(slave_, read);
		error_ = true;
		return;
	}
	if (!read) {
		error_ = !bus_.write(slave_, window_.data(), count);
		return;
	}
	std::array<uint8_t, I2cDataWindowLength> received{};
	if (!bus_.read(slave_, received.data(), count)) {
		error_ = true;
		return;
	}
	// Received bytes stand right-aligned: the last one in the window's last register.
	for (unsigned i = 0; i < count; ++i)
		window_[window_.size() - count + i] = received[i];
}

} // namespace tevra::sim
