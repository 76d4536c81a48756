// PrintHexDump: address, hex bytes, and optionally the bytes as text.
#include "tools/tevra/cli/hex_dump.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace tevra::tool {

namespace {
constexpr size_t BytesPerLine = 16;
}

void PrintHexDump(uint64_t start, const std::vector<uint8_t> &bytes, int addressDigits, bool text)
{
	for (size_t offset = 0; offset < bytes.size(); offset += BytesPerLine) {
		// The last line may be short: 20 bytes print as 16 and then 4, and an empty vector prints
		// nothing.
		size_t count = std::min(BytesPerLine, bytes.size() - offset);
		std::string line;
		char piece[24];
		std::snprintf(piece, sizeof(piece), "%0*llX:", addressDigits,
		              (unsigned long long)(start + offset));
		line += piece;
		for (size_t i = 0; i < count; ++i) {
			std::snprintf(piece, sizeof(piece), " %02X", bytes[offset + i]);
			line += piece;
		}
		if (text) {
			// Three columns stand in for each missing byte, plus a gap of two, so the text column
			// lines up on a short last line: with 10 bytes, 3 * 6 + 2 = 20 spaces.
			line.append(3 * (BytesPerLine - count) + 2, ' ');
			for (size_t i = 0; i < count; ++i) {
				uint8_t c = bytes[offset + i];
				line += c >= 0x20 && c < 0x7F ? char(c) : '.';
			}
		}
		std::printf("%s\n", line.c_str());
	}
}

} // namespace tevra::tool
