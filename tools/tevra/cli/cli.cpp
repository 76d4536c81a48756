// Argument handling and number parsing of the tevra command line.
#include "tools/tevra/cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>

namespace tevra::tool {

namespace {

struct SizeSuffix {
	char letter;
	unsigned long long factor;
};
constexpr SizeSuffix SizeSuffixes[] = {{'K', 1024}, {'M', 1024 * 1024}};

// "--name VALUE" or "--name=VALUE" at `it`, taken out; nothing when `it` is neither.
std::optional<std::string> TakeValueAt(std::vector<std::string> &words,
                                       std::vector<std::string>::iterator it,
                                       const std::string &flag, bool joined)
{
	if (*it == flag) {
		if (it + 1 == words.end())
			throw UsageError(flag + " needs a value");
		std::string value = *(it + 1);
		words.erase(it, it + 2);
		return value;
	}
	if (joined && it->rfind(flag + "=", 0) == 0) {
		std::string value = it->substr(flag.size() + 1);
		words.erase(it);
		return value;
	}
	return std::nullopt;
}

std::optional<std::string> TakeValue(std::vector<std::string> &words, const std::string &flag,
                                     bool joined)
{
	for (auto it = words.begin(); it != words.end(); ++it)
		if (auto value = TakeValueAt(words, it, flag, joined))
			return value;
	return std::nullopt;
}

bool TakeWord(std::vector<std::string> &words, const std::string &flag)
{
	auto it = std::find(words.begin(), words.end(), flag);
	if (it == words.end())
		return false;
	words.erase(it);
	if (std::find(words.begin(), words.end(), flag) != words.end())
		throw UsageError(flag + " given twice");
	return true;
}

} // namespace

std::optional<std::string> Arguments::takeOption(const std::string &name)
{
	const std::string flag = "--" + name;
	std::optional<std::string> value = TakeValue(words_, flag, true);
	if (value && TakeValue(words_, flag, true))
		throw UsageError(flag + " given twice");
	return value;
}

std::optional<std::string> Arguments::takeShortOption(char letter)
{
	const std::string flag = std::string("-") + letter;
	std::optional<std::string> value = TakeValue(words_, flag, false);
	if (value && TakeValue(words_, flag, false))
		throw UsageError(flag + " given twice");
	return value;
}

bool Arguments::takeFlag(const std::string &name)
{
	return TakeWord(words_, "--" + name);
}

bool Arguments::takeShortFlag(char letter)
{
	return TakeWord(words_, std::string("-") + letter);
}

std::string Arguments::takePositional(const std::string &what)
{
	auto it = std::find_if(words_.begin(), words_.end(), [](const std::string &w) {
		return w.size() < 2 || w.rfind("--", 0) != 0;
	});
	if (it == words_.end())
		throw UsageError("missing " + what);
	std::string value = *it;
	words_.erase(it);
	return value;
}

void Arguments::expectEnd() const
{
	if (!words_.empty())
		throw UsageError("unexpected argument '" + words_.front() + "'");
}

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
