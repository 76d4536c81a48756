// Flash addresses and ranges as the tool's messages write them.
#pragma once

#include <cstdint>
#include <string>

namespace tevra::tool {

// A flash address as the messages write it, 0x and six hex digits, and a range [first, end).
std::string AddressText(uint64_t address);
std::string RangeText(uint64_t first, uint64_t end);

} // namespace tevra::tool
