// RegisterSpace: plain memory except where a block is mapped.
#include "sim/register_space.h"

#include <algorithm>

namespace tevra::sim {

// Routes each access to the mapped block that covers its address, or to a plain byte array when
// none does. read and write both ask blockAt, which takes the first match in the list that attach
// and detach maintain.
RegisterSpace::RegisterSpace() = default;

RegisterBlock *RegisterSpace::blockAt(uint16_t address) const
{
	for (const Mapping &mapping : mappings_)
		if (address >= mapping.first && address <= mapping.last)
			return mapping.block;
	return nullptr;
}

uint8_t RegisterSpace::read(uint16_t address)
{
	if (RegisterBlock *block = blockAt(address))
		return block->read(address);
	return plain_[address];
}

void RegisterSpace::write(uint16_t address, uint8_t value)
{
	if (RegisterBlock *block = blockAt(address))
		block->write(address, value);
	else
		plain_[address] = value;
}

void RegisterSpace::attach(uint16_t first, uint16_t last, RegisterBlock *block)
{
	// Goes to the front, so where ranges overlap the latest block wins until it is detached.
	mappings_.insert(mappings_.begin(), Mapping{first, last, block});
}

void RegisterSpace::detach(RegisterBlock *block)
{
	mappings_.erase(std::remove_if(mappings_.begin(), mappings_.end(),
	                               [block](const Mapping &m) { return m.block == block; }),
	                mappings_.end());
}

} // namespace tevra::sim
