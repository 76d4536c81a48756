// ChipIdRegisters: the id register follows the source bit of its control register.
#include "sim/identity_registers.h"

namespace tevra::sim {

namespace {

// Power-up value of the control register: the ChipId register shows the family id.
constexpr uint8_t ControlPowerUp = ChipIdSourceBit;

} // namespace

ChipIdRegisters::ChipIdRegisters(uint8_t chipId, uint8_t chipIdSourceCleared)
    : chipId_(chipId), chipIdSourceCleared_(chipIdSourceCleared), control_(ControlPowerUp)
{
}

uint8_t ChipIdRegisters::read(uint16_t address)
{
	if (address == ChipIdSourceRegister)
		return control_;
	return (control_ & ChipIdSourceBit) ? chipId_ : chipIdSourceCleared_;
}

void ChipIdRegisters::write(uint16_t address, uint8_t value)
{
	if (address == ChipIdSourceRegister)
		control_ = value;
	// The ChipId register itself is read-only.
}

} // namespace tevra::sim
