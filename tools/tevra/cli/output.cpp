// The tool's one way of printing results, notes and failures, and of checking stdout took them.
#include "tools/tevra/cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tevra::tool {

namespace {

void PrintText(const std::string &text)
{
	// Empty text prints no blank line; other text ends in a newline, added only where it lacks
	// one.
	if (text.empty())
		return;
	std::fputs(text.c_str(), stdout);
	if (text.back() != '\n')
		std::fputc('\n', stdout);
}

} // namespace

void PrintResult(const GlobalOptions &options, const JsonObject &json, const std::string &text)
{
	if (options.json)
		json.print();
	else
		PrintText(text);
}

void PrintReport(const GlobalOptions &options, const JsonObject &json, const std::string &text)
{
	if (options.json)
		json.print();
	else if (!options.quiet)
		PrintText(text);
}

void PrintNote(const GlobalOptions &options, const std::string &text)
{
	if (!options.quiet)
		std::fprintf(stderr, "%s\n", text.c_str());
}

int PrintFailure(bool json, int exitCode, const std::string &message, JsonObject result)
{
	std::fprintf(stderr, "tevra: %s\n", message.c_str());
	// `result` is the function's own copy, so the caller's object stays as it was. The cast picks
	// the number overload: a plain int would be ambiguous between uint64_t and bool.
	if (json)
		result.add("error", message).add("exitCode", uint64_t(exitCode)).print();
	return exitCode;
}

int FinishOutput(int status)
{
	// Cleared so that a stale errno is not reported as the cause. ferror also catches a write that
	// failed earlier, when this flush may succeed; the message then gives no cause.
	errno = 0;
	if (std::fflush(stdout) == 0 && !std::ferror(stdout))
		return status;
	const int cause = errno;
	std::fprintf(stderr, "tevra: writing the output failed%s%s\n", cause ? ": " : "",
	             cause ? std::strerror(cause) : "");
	// An earlier failure keeps its code: 0 becomes 1, but a mismatch's 3 stays 3.
	return status == ExitOk ? ExitDeviceFailure : status;
}

} // namespace tevra::tool
