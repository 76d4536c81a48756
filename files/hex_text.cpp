// Hex and HexBytes.
#include "files/hex_text.h"

#include <cstdio>

namespace tevra::files {

std::string Hex(uint64_t value, int digits)
{
	char text[24];
	std::snprintf(text, sizeof(text), "0x%0*llX", digits, (unsigned long long)value);
	return text;
}

std::string HexBytes(const uint8_t *bytes, size_t count, const char *separator)
{
	std::string text;
	char byte[4];
	for (size_t i = 0; i < count; ++i) {
		std::snprintf(byte, sizeof(byte), "%02X", bytes[i]);
		if (i)
			text += separator;
		text += byte;
	}
	return text;
}

} // namespace tevra::files
