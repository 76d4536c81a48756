// The controller's 16-bit space of byte registers, with hardware blocks mapped onto ranges.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tevra::sim {

// A hardware block behind a range of controller registers.
class RegisterBlock
{
public:
	virtual ~RegisterBlock() = default;
	virtual uint8_t read(uint16_t address) = 0;
	virtual void write(uint16_t address, uint8_t value) = 0;
};

class RegisterSpace
{
public:
	RegisterSpace();

	// A bus access from the host: mapped blocks see it, plain registers hold it.
	uint8_t read(uint16_t address);
	void write(uint16_t address, uint8_t value);

	// The block owns [first, last]; it outlives the space or is detached first.
	void attach(uint16_t first, uint16_t last, RegisterBlock *block);
	void detach(RegisterBlock *block);

	// The plain register behind an address, without side effects of any block.
	uint8_t peek(uint16_t address) const { return plain_[address]; }
	void poke(uint16_t address, uint8_t value) { plain_[address] = value; }

private:
	struct Mapping {
		uint16_t first;
		uint16_t last;
		RegisterBlock *block;
	};
	RegisterBlock *blockAt(uint16_t address) const;

	std::array<uint8_t, 0x10000> plain_{};
	std::vector<Mapping> mappings_;
};

} // namespace tevra::sim
