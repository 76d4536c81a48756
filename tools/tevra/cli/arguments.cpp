// Arguments: options and positional words taken off a command's words.
#include "tools/tevra/cli/arguments.h"

#include <algorithm>

#include "tools/tevra/cli/errors.h"

namespace tevra::tool {

namespace {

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

} // namespace tevra::tool
