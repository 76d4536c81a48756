// Controller registers whose behaviour tells a model's variants apart.
#pragma once

#include <cstdint>

#include "sim/register_space.h"

namespace tevra::sim {

// The family id, and the control register whose bit 4 chooses what that register shows.
constexpr uint16_t ChipIdRegister = 0x101F;
constexpr uint16_t ChipIdSourceRegister = 0x100A;
constexpr uint8_t ChipIdSourceBit = 0x10;
// Bits 4-6 of this register exist on one die only: set there, they read back.
constexpr uint16_t FeatureProbeRegister = 0x1185;
constexpr uint8_t FeatureProbeBits = 0x70;

// The read-only ChipId register and the control register whose source bit chooses what it
// shows: the family id while the bit is set (as from power-up), another id while it is clear.
class ChipIdRegisters : public RegisterBlock
{
public:
	ChipIdRegisters(uint8_t chipId, uint8_t chipIdSourceCleared);
	uint8_t read(uint16_t address) override;
	void write(uint16_t address, uint8_t value) override;

private:
	uint8_t chipId_;
	uint8_t chipIdSourceCleared_;
	uint8_t control_;
};

// A register of which only some bits are built; the others read as 0 whatever is written.
class PartialRegister : public RegisterBlock
{
public:
	explicit PartialRegister(uint8_t implementedBits) : implemented_(implementedBits) {}
	uint8_t read(uint16_t) override { return value_; }
	void write(uint16_t, uint8_t value) override { value_ = value & implemented_; }

private:
	uint8_t implemented_;
	uint8_t value_ = 0;
};

} // namespace tevra::sim
