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
	if (words_.empty())
		return;
	const std::string &word = words_.front();
	if (word.size() > 1 && word[0] == '-' && word != "-") {
		const std::string name = word.substr(0, word.find('='));
		throw UsageError("unknown option '" + name + "'" + DidYouMean(name, known_));
	}
	throw UsageError("unexpected argument '" + word + "'");
}

std::string DidYouMean(const std::string &word, const std::vector<std::string> &candidates)
{
	// Levenshtein distance, one row at a time.
	const auto distance = [](const std::string &a, const std::string &b) {
		std::vector<size_t> row(b.size() + 1);
		for (size_t j = 0; j <= b.size(); ++j)
			row[j] = j;
		for (size_t i = 1; i <= a.size(); ++i) {
			size_t diagonal = row[0];
			row[0] = i;
			for (size_t j = 1; j <= b.size(); ++j) {
				const size_t above = row[j];
				row[j] = std::min({row[j] + 1, row[j - 1] + 1,
				                   diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
				diagonal = above;
			}
		}
		return row[b.size()];
	};
	// A slip is a few letters: at most a third of the word, and at least one.
	const size_t allowed = std::max<size_t>(1, std::min<size_t>(3, word.size() / 3));
	const std::string *best = nullptr;
	size_t bestDistance = allowed + 1;
	for (const std::string &candidate : candidates) {
		const size_t d = distance(word, candidate);
		if (d < bestDistance) {
			best = &candidate;
			bestDistance = d;
		}
	}
	return best ? ": did you mean " + *best + "?" : "";
}

} // namespace tevra::tool
