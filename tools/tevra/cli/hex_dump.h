// Hex dumps to stdout: sixteen bytes a line after their address.
#pragma once

#include <cstdint>
#include <vector>

namespace tevra::tool {

// `addressDigits` wide addresses; with `text`, the printable bytes beside the hex.
void PrintHexDump(uint64_t start, const std::vector<uint8_t> &bytes, int addressDigits, bool text);

} // namespace tevra::tool
