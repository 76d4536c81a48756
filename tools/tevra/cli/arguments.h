// The command line: the options common to every command, and a command's own words.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tevra::tool {

// Options common to every command, taken off the command line before the command runs.
struct GlobalOptions {
	std::string device = "sim";
	std::string transport; // empty: the platform's default
	bool json = false;
	bool quiet = false;
	bool progress = false; // progress bars even when stderr is not a terminal
	std::string trace;     // the camera's requests go to this file, one a line
	bool verbose = false;  // and to stderr
	// How long to wait for a camera that another process holds: 0 not at all, infinity as
	// long as it takes.
	double waitSeconds = 0;
	// The command's words, for the line that names this process as a camera's holder.
	std::string commandWords;
};

// The words after the command name, with options taken out on request.
class Arguments
{
public:
	explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {}

	// Removes "--name VALUE" (or "--name=VALUE"); nothing when absent.
	std::optional<std::string> takeOption(const std::string &name);
	// Removes "-x VALUE" for a one-letter option; nothing when absent.
	std::optional<std::string> takeShortOption(char letter);
	// Removes "--name"; true when it was there.
	bool takeFlag(const std::string &name);
	// Removes "-x"; true when it was there.
	bool takeShortFlag(char letter);
	// The next positional word, or a usage error naming what was expected.
	std::string takePositional(const std::string &what);
	bool empty() const { return words_.empty(); }
	// The options the command takes, for the nearest one a misspelt option is told of.
	void knownOptions(std::vector<std::string> options) { known_ = std::move(options); }
	// Fails on anything left over: an option the command does not take is an unknown option.
	void expectEnd() const;

private:
	std::vector<std::string> words_;
	std::vector<std::string> known_;
};

// ": did you mean X?" for the candidate nearest `word` by edit distance, when one is close
// enough to be a slip; empty otherwise.
std::string DidYouMean(const std::string &word, const std::vector<std::string> &candidates);

} // namespace tevra::tool
