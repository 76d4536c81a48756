// tevra: bring-up, debug and re-flash tool for cameras on our controllers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tevra/commands.h"

namespace tevra::tool {

const std::vector<Command> &Commands()
{
	static const std::vector<Command> commands = [] {
		std::vector<Command> all;
		for (auto family : {RegisterCommands, SensorCommands, FlashCommands, IdentifyCommands}) {
			auto entries = family();
			all.insert(all.end(), entries.begin(), entries.end());
		}
		return all;
	}();
	return commands;
}

namespace {

std::string CommandWords(const Command &command)
{
	std::string words = command.group;
	if (*command.name)
		words += std::string(" ") + command.name;
	return words;
}

void PrintHelp(FILE *out)
{
	std::fprintf(out, "usage: tevra [--device SPEC] [--json] [--quiet] COMMAND [ARGS]\n\n"
	                  "commands:\n");
	for (const Command &command : Commands())
		std::fprintf(out, "  %-34s %s\n",
		             (CommandWords(command) + " " + command.usage).c_str(),
		             command.summary);
	std::fprintf(out, "\noptions:\n"
			  "  --device SPEC   camera to use; 'sim' (default) is a simulated camera,\n"
			  "                  'sim:PART' one whose flash is that catalog part\n"
			  "  --json          print results as one JSON object\n"
			  "  --quiet         print nothing but errors\n\n"
			  "exit codes: 0 ok, 1 device or verify failure, 2 usage error\n");
}

const Command *FindCommand(std::vector<std::string> &words)
{
	if (words.empty())
		return nullptr;
	for (const Command &command : Commands()) {
		if (words[0] != command.group)
			continue;
		if (!*command.name) {
			words.erase(words.begin());
			return &command;
		}
		if (words.size() > 1 && words[1] == command.name) {
			words.erase(words.begin(), words.begin() + 2);
			return &command;
		}
	}
	return nullptr;
}

int Run(std::vector<std::string> words)
{
	Arguments global(words);
	GlobalOptions options;
	if (words.empty() || global.takeFlag("help") || words[0] == "help") {
		PrintHelp(stdout);
		return words.empty() ? ExitUsage : ExitOk;
	}
	if (auto device = global.takeOption("device"))
		options.device = *device;
	options.json = global.takeFlag("json");
	options.quiet = global.takeFlag("quiet");

	// The global options may stand anywhere; take them out of the words.
	std::vector<std::string> rest;
	for (size_t i = 0; i < words.size(); ++i) {
		if (words[i] == "--json" || words[i] == "--quiet")
			continue;
		if (words[i] == "--device") {
			++i;
			continue;
		}
		if (words[i].rfind("--device=", 0) == 0)
			continue;
		rest.push_back(words[i]);
	}

	const Command *command = FindCommand(rest);
	if (!command)
		throw UsageError("unknown command '" + (rest.empty() ? std::string() : rest[0]) +
		                 "'; try 'tevra --help'");
	Arguments args(rest);
	if (args.takeFlag("help")) {
		std::printf("usage: tevra %s %s\n  %s\n", CommandWords(*command).c_str(),
		            command->usage, command->summary);
		return ExitOk;
	}
	auto device = Device::Open(options.device);
	int status = command->run(args, options, *device);
	device->close();
	return status;
}

} // namespace
} // namespace tevra::tool

int main(int argc, char **argv)
{
	using namespace tevra::tool;
	try {
		return Run(std::vector<std::string>(argv + 1, argv + argc));
	} catch (const UsageError &error) {
		std::fprintf(stderr, "tevra: %s\n", error.what());
		return ExitUsage;
	} catch (const DeviceError &error) {
		std::fprintf(stderr, "tevra: %s\n", error.what());
		return ExitDeviceFailure;
	} catch (const std::exception &error) {
		std::fprintf(stderr, "tevra: %s\n", error.what());
		return ExitDeviceFailure;
	}
}
