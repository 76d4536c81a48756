// I2cMaster: a start runs the loaded command on the bus once the status poll sees it finish.
#include "sim/i2c_master.h"

namespace tevra::sim {

namespace {

unsigned CommandCount(uint8_t command)
{
	return (command & I2cCommandCountBits) >> I2cCommandCountFirstBit;
}

} // namespace

uint8_t I2cMaster::status() const
{
	return uint8_t((controlBit0_ ? I2cControlSettingBit : 0) | (done_ ? I2cStatusDoneBit : 0) |
	               (error_ ? I2cStatusErrorBit : 0));
}

uint8_t I2cMaster::read(uint16_t address)
{
	switch (address) {
	case I2cControlRegister:
		if (busy_ && !neverCompletes_ && ++pollsSinceStart_ >= pollsUntilDone_)
			complete();
		return status();
	case I2cSlaveRegister:
		return slave_;
	case I2cSetupEnableRegister:
		return setupEnable_;
	case I2cSetupModeRegister:
		return setupMode_;
	case I2cStartRegister:
		return 0;
	default:
		return window_[address - I2cWindowFirst];
	}
}

void I2cMaster::write(uint16_t address, uint8_t value)
{
	switch (address) {
	case I2cControlRegister:
		command_ = value;
		controlBit0_ = value & I2cControlSettingBit;
		break;
	case I2cSlaveRegister:
		slave_ = value;
		break;
	case I2cSetupEnableRegister:
		setupEnable_ = value;
		break;
	case I2cSetupModeRegister:
		setupMode_ = value;
		break;
	case I2cStartRegister:
		if (value == I2cStartCode)
			start();
		break;
	default:
		window_[address - I2cWindowFirst] = value;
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
	bool read = command_ & I2cCommandReadBit;
	unsigned count = CommandCount(command_);
	if (!(command_ & I2cCommandMark) || (command_ & I2cCommandReservedBits) ||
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
	std::array<uint8_t, I2cWindowLength> received{};
	if (!bus_.read(slave_, received.data(), count)) {
		error_ = true;
		return;
	}
	// Received bytes stand right-aligned: the last one in the window's last register.
	for (unsigned i = 0; i < count; ++i)
		window_[window_.size() - count + i] = received[i];
}

} // namespace tevra::sim
