// ParseNumber: decimal, 0x-hex, and sizes in K or M, within a range.
#include "tools/tevra/cli/numbers.h"

#include <climits>
#include <cstdio>

#include "tools/tevra/cli/errors.h"

namespace tevra::tool {

namespace {

struct SizeSuffix {
	char letter;
	unsigned long long factor;
};
constexpr SizeSuffix SizeSuffixes[] = {{'K', 1024}, {'M', 1024 * 1024}};

} // namespace

uint64_t ParseNumber(const std::string &text, const std::string &what, uint64_t min, uint64_t max)
{
	const auto bad = [&](const char *why) {
		return UsageError("bad " + what + " '" + text + "': " + why);
	};
	constexpr const char *Forms =
	    "expected a number: decimal (4096), hex with 0x (0x1000), or decimal with K or M "
	    "(4K, 1M)";
	// 0x for hex, anything else decimal: a leading zero does not mean octal here. Nothing else
	// is taken: no sign, space, second prefix or empty digits.
	const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
	const unsigned base = hex ? 16 : 10;
	size_t at = hex ? 2 : 0;
	unsigned long long value = 0;
	const size_t digitsStart = at;
	for (; at < text.size(); ++at) {
		const char c = text[at];
		unsigned digit = 0;
		if (c >= '0' && c <= '9')
			digit = unsigned(c - '0');
		else if (hex && c >= 'a' && c <= 'f')
			digit = unsigned(c - 'a' + 10);
		else if (hex && c >= 'A' && c <= 'F')
			digit = unsigned(c - 'A' + 10);
		else
			break;
		if (value > (ULLONG_MAX - digit) / base)
			throw bad("too large");
		value = value * base + digit;
	}
	if (at == digitsStart)
		throw bad(Forms);
	// A decimal size may end in K or M: KiB and MiB.
	if (!hex && at + 1 == text.size()) {
		for (const SizeSuffix &suffix : SizeSuffixes)
			if (text[at] == suffix.letter) {
				if (value > ULLONG_MAX / suffix.factor)
					throw bad("too large");
				value *= suffix.factor;
				++at;
				break;
			}
	}
	if (at != text.size())
		throw bad(Forms);
	if (value < min || value > max) {
		char range[64];
		std::snprintf(range, sizeof(range), "0x%llX to 0x%llX", (unsigned long long)min,
		              (unsigned long long)max);
		throw bad((std::string("must be ") + range).c_str());
	}
	return value;
}

std::string GroupedDigits(uint64_t value)
{
	constexpr size_t GroupSize = 3;
	const std::string digits = std::to_string(value);
	std::string grouped;
	for (size_t i = 0; i < digits.size(); ++i) {
		if (i && (digits.size() - i) % GroupSize == 0)
			grouped += ',';
		grouped += digits[i];
	}
	return grouped;
}

} // namespace tevra::tool
