// Numbers as the user types them: decimal or 0x-hex, sizes with K or M.
#pragma once

#include <cstdint>
#include <string>

namespace tevra::tool {

// A number in decimal or 0x-hex that must lie in [min, max].
uint64_t ParseNumber(const std::string &text, const std::string &what, uint64_t min, uint64_t max);

// A count with its thousands apart, as reports write it: 19,717.
std::string GroupedDigits(uint64_t value);

} // namespace tevra::tool
