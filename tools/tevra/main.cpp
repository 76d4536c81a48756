// tevra: bring-up, debug and re-flash tool for cameras on our controllers.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "files/input_error.h"
#include "tools/tevra/commands/commands.h"
#include "tools/tevra/cameras/deferred_device.h"
#include "tools/tevra/cli/output.h"
#include "tools/tevra/cli/version.h"
#include "tools/tevra/program_arguments.h"
#include "tools/tevra/tray/tray.h"

namespace tevra::tool {

// Takes the command line apart, finds the command it names, runs it and turns the outcome into an
// exit code. Global options are split off first; of the words left, the first one or two pick an
// entry from the command table and the rest become its arguments. A command with a runAlone
// function gets no device; for the others a device is made here and closed before its notes are
// printed. Failures travel as exceptions up to main, which prints them and picks the code, and the
// output is flushed last.
const std::vector<Command> &Commands()
{
	// Built on the first call and kept until the program ends, so the references that FindCommand
	// returns into it stay valid. The order of the families is the order of the help.
	static const std::vector<Command> commands = [] {
		std::vector<Command> all;
		for (auto family : {IdentifyCommands, RegisterCommands, SensorCommands,
		                    FlashCommands, SimCommands, SimUsbipCommands, ListCommands}) {
			auto entries = family();
			all.insert(all.end(), entries.begin(), entries.end());
		}
#if defined(_WIN32)
		auto registration = SimRegistrationCommands();
		all.insert(all.end(), registration.begin(), registration.end());
#endif
		return all;
	}();
	return commands;
}

namespace {

// Where the summaries start in the command list; longer usages put theirs on the next line.
constexpr int SummaryColumn = 30;
// The longest --wait=SECONDS: a day; a longer wait is --wait alone.
constexpr uint64_t MaxWaitSeconds = 24 * 60 * 60;

std::string CommandWords(const Command &command)
{
	std::string words = command.group;
	// A command of one word, such as list, has an empty name; testing for it avoids a trailing
	// space.
	if (*command.name)
		words += std::string(" ") + command.name;
	return words;
}

// The help fits a terminal of this many columns.
constexpr size_t HelpWidth = 80;

// An option's value in a usage: a word of capitals, such as N, FILE or ADDR:PORT.
bool IsValueWord(const std::string &word)
{
	return !word.empty() && std::isupper(static_cast<unsigned char>(word[0]));
}

// `text` broken at spaces outside brackets into lines of at most HelpWidth - 1 columns, the
// first starting at column `first`, the others indented by `indent` spaces. An option and its
// value stay on one line, bracketed or not.
std::string Wrap(const std::string &text, size_t first, size_t indent)
{
	std::vector<std::string> words;
	std::string word;
	int depth = 0;
	for (size_t at = 0; at <= text.size(); ++at) {
		if (at < text.size()) {
			depth += text[at] == '[' ? 1 : text[at] == ']' ? -1 : 0;
			if (text[at] != ' ' || depth > 0) {
				word += text[at];
				continue;
			}
		}
		if (word.empty())
			continue;
		if (!words.empty() && words.back().size() > 1 && words.back()[0] == '-' &&
		    words.back().find(' ') == std::string::npos && IsValueWord(word))
			words.back() += ' ' + word;
		else
			words.push_back(word);
		word.clear();
	}
	std::string lines;
	size_t column = first;
	bool lineEmpty = true;
	for (const std::string &next : words) {
		if (!lineEmpty && column + 1 + next.size() >= HelpWidth) {
			lines += '\n';
			lines.append(indent, ' ');
			column = indent;
			lineEmpty = true;
		}
		if (!lineEmpty) {
			lines += ' ';
			++column;
		}
		lines += next;
		column += next.size();
		lineEmpty = false;
	}
	return lines;
}

// One command's line of the command list; the summary goes below a usage too long for it,
// and a usage too long for a line goes on over the next ones.
void PrintCommandLine(FILE *out, const Command &command)
{
	std::string head = CommandWords(command);
	if (*command.usage)
		head += std::string(" ") + command.usage;
	const std::string summary = Wrap(command.summary, SummaryColumn, SummaryColumn);
	if (int(head.size()) + 2 < SummaryColumn - 1)
		std::fprintf(out, "  %-*s %s\n", SummaryColumn - 3, head.c_str(), summary.c_str());
	else
		std::fprintf(out, "  %s\n%*s%s\n", Wrap(head, 2, 6).c_str(), SummaryColumn, "",
		             summary.c_str());
}

void PrintHelp(FILE *out)
{
	std::fprintf(out, "usage: tevra [-d DEVICE] [--transport T] [--wait[=SECONDS]] [--json] "
	                  "[-q] [-v]\n             [--progress] [--trace FILE] COMMAND [ARGS]\n\n"
	                  "commands:\n");
	for (const Command &command : Commands())
		PrintCommandLine(out, command);
	std::fprintf(
	    out, "\noptions:\n"
	         "  -d, --device DEVICE\n"
	         "                   the camera: sim (the default) or sim:KEY=VALUE,... with\n"
	         "                   profile=ROW|NAME|none  controller ('tevra sim list')\n"
	         "                   flash=PART             flash part of the catalog\n"
	         "                   flash=FILE             flash contents kept in FILE\n"
	         "                   image=FILE             flash contents loaded from FILE\n"
	         "                   state=FILE             the whole camera kept in FILE\n"
	         "                   unplug=N               requests fail from the Nth on\n"
	         "                   refuse=N               the Nth request is refused\n"
	         "                   noanswer=N             the Nth is never answered (usbip)\n"
	         "                   interrupt=N[:M]        Ctrl-C as the Nth (and Mth) goes\n"
	         "                   clock=real             waits take a camera's real time\n"
	         "                   serial=TEXT            its USB serial number (usbip)\n"
	         "                   or a real camera of 'tevra list': its index, capture\n"
	         "                   node, usb:VID:PID[:SERIAL|:N], bus path, part of its name;\n"
	         "                   given several times, every one of them at once, each\n"
	         "                   in a process of its own; the exit code is the highest\n"
	         "                   of theirs\n"
	         "  --all            (before the command) every camera 'tevra list' finds, or\n"
	         "                   with --device every camera each description fits\n"
	         "  --jobs N         at most N cameras at once (default: all of them); a\n"
	         "                   file each writes needs {index}, {serial} or {bus}\n"
	         "  --transport T    how a real camera is reached on Linux: uvcvideo (the\n"
	         "                   default, through the kernel driver) or usb (raw USB)\n"
	         "  --wait[=SECONDS] wait for a camera another tevra is using: as long as\n"
	         "                   it takes, or SECONDS; without it such a run fails\n"
	         "  --json           print one JSON object on stdout, failures too:\n"
	         "                   {\"error\": MESSAGE, \"exitCode\": CODE}\n"
	         "  -q, --quiet      no notes or progress; results and errors still print\n"
	         "  -v, --verbose    every request to the camera on stderr, one line each\n"
	         "  --progress       progress bars even when stderr is not a terminal\n"
	         "  --trace FILE     write every request to the camera to FILE, one line each\n"
	         "  -h, --help       this help\n"
	         "  --version        the tool's version, git revision and build\n"
	         "  'tevra COMMAND --help' describes one command.\n\n"
	         "numbers: decimal (4096), hex with 0x (0x1000), or decimal with K or M for\n"
	         "         KiB or MiB (4K, 1M)\n"
	         "exit codes: 0 ok, 1 device failure, 2 usage error (nothing sent),\n"
	         "            3 verify mismatch, 130 interrupted (Ctrl-C)\n");
}

// `tevra GROUP --help`: the group's commands; false when the word names no group.
bool PrintGroupHelp(const std::string &group)
{
	// Stays false for a command of one word, since entries without a name are skipped; the caller
	// then goes on to FindCommand for that command's own help.
	bool found = false;
	for (const Command &command : Commands())
		if (group == command.group && *command.name) {
			if (!found)
				std::printf("usage: tevra %s COMMAND [ARGS]\n\ncommands:\n",
				            group.c_str());
			found = true;
			PrintCommandLine(stdout, command);
		}
	if (found)
		std::printf("\n'tevra %s COMMAND --help' describes one command.\n", group.c_str());
	return found;
}

void PrintCommandHelp(const Command &command)
{
	const std::string usage =
	    "usage: tevra " + CommandWords(command) + (*command.usage ? " " : "") + command.usage;
	std::printf("%s\n  %s\n", Wrap(usage, 0, std::strlen("usage: tevra ")).c_str(),
	            Wrap(command.summary, 2, 2).c_str());
	if (*command.help)
		std::printf("%s", command.help);
}

// The options that stand anywhere on the command line.
const std::vector<std::string> GlobalOptionNames = {
    "--device",   "--transport", "--wait",    "--json",    "--quiet",
    "--progress", "--trace",     "--verbose", "--version", "--help"};

// The command the words name, with its words taken off; a usage error when none does.
const Command &FindCommand(std::vector<std::string> &words)
{
	if (words.empty())
		throw UsageError("no command; try 'tevra --help'");
	std::string names;
	for (const Command &command : Commands()) {
		if (words[0] != command.group)
			continue;
		if (!*command.name) {
			words.erase(words.begin());
			return command;
		}
		if (words.size() > 1 && words[1] == command.name) {
			words.erase(words.begin(), words.begin() + 2);
			return command;
		}
		names += (names.empty() ? "" : ", ") + std::string(command.name);
	}
	if (!names.empty()) {
		std::vector<std::string> full;
		for (const Command &command : Commands())
			if (words[0] == command.group)
				full.push_back(command.name);
		const std::string nearest = words.size() > 1 ? DidYouMean(words[1], full) : "";
		if (!nearest.empty())
			throw UsageError("unknown command '" + words[0] + " " + words[1] + "'" +
			                 DidYouMean(words[0] + " " + words[1], [&] {
				                 std::vector<std::string> both;
				                 for (const std::string &name : full)
					                 both.push_back(words[0] + " " + name);
				                 return both;
			                 }()));
		throw UsageError("'" + words[0] + "' needs one of: " + names);
	}
	if (words[0].size() > 1 && words[0][0] == '-')
		throw UsageError(
		    "unknown option '" + words[0].substr(0, words[0].find('=')) + "'" +
		    DidYouMean(words[0].substr(0, words[0].find('=')), GlobalOptionNames));
	std::vector<std::string> groups = {"help"};
	for (const Command &command : Commands())
		if (std::find(groups.begin(), groups.end(), command.group) == groups.end())
			groups.push_back(command.group);
	const std::string nearest = DidYouMean(words[0], groups);
	throw UsageError("unknown command '" + words[0] + "'" +
	                 (nearest.empty() ? "; try 'tevra --help'" : nearest));
}

// The options a command takes: those its usage and help name, and the global ones.
std::vector<std::string> OptionsOf(const Command &command)
{
	std::vector<std::string> options = GlobalOptionNames;
	for (const char *text : {command.usage, command.help}) {
		const std::string words = text;
		for (size_t at = words.find("--"); at != std::string::npos;
		     at = words.find("--", at + 2)) {
			size_t end = at + 2;
			while (end < words.size() &&
			       (std::isalnum(static_cast<unsigned char>(words[end])) ||
			        words[end] == '-'))
				++end;
			const std::string option = words.substr(at, end - at);
			if (option.size() > 2 &&
			    std::find(options.begin(), options.end(), option) == options.end())
				options.push_back(option);
		}
	}
	return options;
}

std::string CheckTransport(const std::string &name)
{
	if (name != TransportUvcvideo && name != TransportUsb)
		throw UsageError("unknown transport '" + name + "' (known: " + TransportUvcvideo +
		                 ", " + TransportUsb + ")");
	return name;
}

// What the camera's transport has to say about the job, on stderr beside the errors.
void PrintNotes(const Device &device)
{
	for (const std::string &note : device.notes())
		std::fprintf(stderr, "tevra: %s\n", note.c_str());
}

// An option's value as given; an empty one (an unset variable in a script) names nothing.
const std::string &Named(const std::string &value, const char *option)
{
	if (value.empty())
		throw UsageError(std::string(option) + " is empty: it needs a name");
	return value;
}

struct CommandLine {
	GlobalOptions options;
	std::vector<std::string> words; // the command words and their arguments
	bool help = false;              // --help before the command words
	bool version = false;           // --version before the command words
};

// The global options may stand anywhere; --help belongs to the command once it has begun.
CommandLine SplitGlobalOptions(const std::vector<std::string> &all)
{
	CommandLine line;
	bool deviceGiven = false;
	for (size_t i = 0; i < all.size(); ++i) {
		const std::string &word = all[i];
		if ((word == "--device" || word == "-d" || word.rfind("--device=", 0) == 0) &&
		    deviceGiven)
			throw UsageError("--device given twice");
		if (word == "--json")
			line.options.json = true;
		else if (word == "--quiet" || word == "-q")
			line.options.quiet = true;
		else if (word == "--verbose" || word == "-v")
			line.options.verbose = true;
		else if (word == "--progress")
			line.options.progress = true;
		else if (word == "--device" || word == "-d") {
			if (i + 1 == all.size())
				throw UsageError("--device needs a value");
			line.options.device = Named(all[++i], "--device");
			deviceGiven = true;
		} else if (word.rfind("--device=", 0) == 0) {
			line.options.device =
			    Named(word.substr(std::strlen("--device=")), "--device");
			deviceGiven = true;
		} else if (word == "--trace") {
			if (i + 1 == all.size())
				throw UsageError("--trace needs a file");
			line.options.trace = Named(all[++i], "--trace");
		} else if (word.rfind("--trace=", 0) == 0) {
			line.options.trace = Named(word.substr(std::strlen("--trace=")), "--trace");
		} else if (word == "--transport") {
			if (i + 1 == all.size())
				throw UsageError("--transport needs a value");
			line.options.transport = CheckTransport(all[++i]);
		} else if (word.rfind("--transport=", 0) == 0)
			line.options.transport =
			    CheckTransport(word.substr(std::strlen("--transport=")));
		else if (word == "--wait")
			line.options.waitSeconds = std::numeric_limits<double>::infinity();
		else if (word.rfind("--wait=", 0) == 0)
			line.options.waitSeconds = double(ParseNumber(
			    word.substr(std::strlen("--wait=")), "--wait", 0, MaxWaitSeconds));
		else if ((word == "--help" || word == "-h") && line.words.empty())
			line.help = true;
		else if (word == "--version" && line.words.empty())
			line.version = true;
		else
			line.words.push_back(word);
	}
	return line;
}

// `tevra help [GROUP [COMMAND]]`.
int Help(std::vector<std::string> words)
{
	if (words.empty()) {
		PrintHelp(stdout);
		return ExitOk;
	}
	// A lone word is tried as a group first; if it names none, nothing has been printed and it is
	// looked up as a command.
	if (words.size() == 1 && PrintGroupHelp(words[0]))
		return ExitOk;
	const Command &command = FindCommand(words);
	// FindCommand has removed the words it matched, so whatever is left is surplus.
	if (!words.empty())
		throw UsageError("unexpected argument '" + words.front() + "'");
	PrintCommandHelp(command);
	return ExitOk;
}

bool IsHelp(const std::string &word)
{
	return word == "--help" || word == "-h";
}

int Run(const std::vector<std::string> &all)
{
	// Several cameras: each runs this tool again as a worker of its own.
	if (IsTrayCommandLine(all))
		return RunTray(all);
	CommandLine line = SplitGlobalOptions(all);
	if (line.help)
		return Help({});
	if (line.version)
		return PrintVersion(line.options);
	if (!line.words.empty() && line.words[0] == "help")
		return Help({line.words.begin() + 1, line.words.end()});
	if (line.words.empty()) {
		PrintHelp(stderr);
		throw UsageError("no command given");
	}
	if (line.words.size() == 2 && IsHelp(line.words[1]) && PrintGroupHelp(line.words[0]))
		return ExitOk;
	const Command &command = FindCommand(line.words);
	Arguments args(line.words);
	args.knownOptions(OptionsOf(command));
	if (args.takeFlag("help") || args.takeShortFlag('h')) {
		PrintCommandHelp(command);
		return ExitOk;
	}
	if (command.runAlone)
		return command.runAlone(args, line.options);
	line.options.commandWords = CommandWords(command);
	for (const std::string &word : line.words)
		line.options.commandWords += " " + word;
	DeferredDevice device(line.options, command.changesCamera);
	int status = ExitOk;
	try {
		status = command.run(args, line.options, device);
	} catch (const DeviceError &error) {
		// Asked before the close, which lets a real camera go: a refusal leaves it
		// answering.
		const bool silent = device.opened() && !device.answers();
		// The camera may have changed before it failed: a simulated one keeps that too.
		// When that keeping fails (a file, the trace) it is said too, and the job's failure
		// stays the one that says what the flash holds.
		try {
			device.close();
		} catch (const DeviceError &closing) {
			std::fprintf(stderr, "tevra: %s\n", closing.what());
		}
		PrintNotes(device);
		const std::string gone = "the camera does not answer";
		std::string message = error.what();
		if (!silent || message.find(gone) != std::string::npos)
			throw;
		// The cause goes right after what failed, before what the failure left behind.
		const std::string failed = "failed: ";
		const size_t at = message.find(failed);
		if (at == std::string::npos)
			message += ": " + gone;
		else
			message.insert(at + failed.size(), gone + ". ");
		// A job that Ctrl-C stopped stays one (exit 130), whatever the camera did after.
		if (dynamic_cast<const Interrupted *>(&error))
			throw Interrupted(message);
		throw DeviceError(message);
	}
	device.close();
	if (!line.options.quiet || status != ExitOk)
		PrintNotes(device);
	return status;
}

} // namespace
} // namespace tevra::tool

int main(int argc, char **argv)
{
	using namespace tevra::tool;
	const Utf8Console console;
	const std::vector<std::string> words = ProgramArguments(argc, argv);
#if defined(SIGPIPE)
	// An output closed early (`| head`) fails its writes as a full one does: the job ends,
	// the simulated camera is saved, and the run exits 1 saying the output could not be
	// written, instead of being killed by SIGPIPE wherever it was.
	std::signal(SIGPIPE, SIG_IGN);
#endif
	bool json = false;
	for (const std::string &word : words)
		json = json || word == "--json";
	int status = ExitOk;
	try {
		status = Run(words);
	} catch (const UsageError &error) {
		status = PrintFailure(json, ExitUsage, error.what());
	} catch (const tevra::files::InputError &error) {
		// A file the user named that cannot be used, as the file helpers say it.
		status = PrintFailure(json, ExitUsage, error.what());
	} catch (const Interrupted &error) {
		status = PrintFailure(json, ExitInterrupted, error.what());
	} catch (const DeviceError &error) {
		status = PrintFailure(json, ExitDeviceFailure, error.what());
	} catch (const std::exception &error) {
		status = PrintFailure(json, ExitDeviceFailure, error.what());
	}
	return FinishOutput(status);
}
