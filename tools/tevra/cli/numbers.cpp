// ParseNumber: decimal, 0x-hex, and sizes in K or M, within a range.
#include "tools/tevra/cli/numbers.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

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
	if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
		throw UsageError("bad " + what + " '" + text + "': expected a number");
	errno = 0;
	char *end = nullptr;
	// 0x for hex, anything else decimal: a leading zero does not mean octal here.
	bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
	unsigned long long value = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
	if (errno != 0 || end == text.c_str() + (hex ? 2 : 0))
		throw UsageError("bad " + what + " '" + text + "': expected a number");
	// A decimal size may end in K or M: KiB and MiB.
	if (!hex && end[0] && !end[1]) {
		for (const SizeSuffix &suffix : SizeSuffixes)
			if (*end == suffix.letter) {
				if (value > ULLONG_MAX / suffix.factor)
					throw UsageError("bad " + what + " '" + text +
					                 "': too large");
				value *= suffix.factor;
				++end;
				break;
			}
	}
	if (*end != '\0')
		throw UsageError("bad " + what + " '" + text + "': expected a number");
	if (value < min || value > max) {
		char range[64];
		std::snprintf(range, sizeof(range), "0x%llX to 0x%llX", (unsigned long long)min,
		              (unsigned long long)max);
		throw UsageError("bad " + what + " '" + text + "': must be " + range);
	}
	return value;
}

} // namespace tevra::tool
