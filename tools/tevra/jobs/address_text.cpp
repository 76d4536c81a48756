// AddressText and RangeText.
#include "tools/tevra/jobs/address_text.h"

#include <cstdio>

namespace tevra::tool {

std::string AddressText(uint64_t address)
{
	char text[24];
	std::snprintf(text, sizeof(text), "0x%06llX", (unsigned long long)address);
	return text;
}

std::string RangeText(uint64_t first, uint64_t end)
{
	return AddressText(first) + "-" + AddressText(end - 1);
}

} // namespace tevra::tool
