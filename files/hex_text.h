// Hex text of numbers and byte runs, as the tool prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tevra::files {

// "0x" and at least `digits` upper-case hex digits.
std::string Hex(uint64_t value, int digits);
// Two hex digits a byte, `separator` between bytes.
std::string HexBytes(const uint8_t *bytes, size_t count, const char *separator = "");

} // namespace tevra::files
