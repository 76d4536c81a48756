// MaskRom: read-only cells, burned once.
#include "sim/mask_rom.h"

namespace tevra::sim {

// Backs the upper half of the address space with an array that only burn() changes after
// construction.
MaskRom::MaskRom()
{
	cells_.fill(0xFF);
}

uint8_t MaskRom::read(uint16_t address)
{
	if (address < MaskRomFirst)
		return 0xFF;
	return cells_[address - MaskRomFirst];
}

void MaskRom::burn(uint16_t address, const uint8_t *bytes, size_t count)
{
	for (size_t i = 0; i < count; ++i) {
		// Widened to size_t, so bytes running past 0xFFFF are dropped instead of wrapping.
		size_t cell = size_t(address) + i;
		if (cell >= MaskRomFirst && cell <= MaskRomLast)
			cells_[cell - MaskRomFirst] = bytes[i];
	}
}

} // namespace tevra::sim
