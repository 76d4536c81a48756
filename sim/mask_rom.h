// The controller's mask ROM, mapped into the upper half of its 16-bit address space.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/register_space.h"

namespace tevra::sim {

constexpr uint16_t MaskRomFirst = 0x8000;
constexpr uint16_t MaskRomLast = 0xFFFF;

class MaskRom : public RegisterBlock
{
public:
	// Cells that were not burned read as 0xFF.
	MaskRom();
	uint8_t read(uint16_t address) override;
	// A mask ROM ignores bus writes.
	void write(uint16_t, uint8_t) override {}

	// Contents fixed when the controller is made.
	void burn(uint16_t address, const uint8_t *bytes, size_t count);

private:
	std::array<uint8_t, MaskRomLast - MaskRomFirst + 1> cells_;
};

} // namespace tevra::sim
