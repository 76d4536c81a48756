// The table of tevra's commands; each command family registers its entries here.
#pragma once

#include <string>
#include <vector>

#include "tools/tevra/cli/arguments.h"
#include "tools/tevra/cli/errors.h"
#include "tools/tevra/cli/numbers.h"
#include "tools/tevra/cameras/device.h"

namespace tevra::tool {

struct Command {
	const char *group; // first word, e.g. "reg"
	const char *name;  // second word, e.g. "read"; empty for one-word commands
	const char *usage; // arguments after the command words
	const char *summary;
	int (*run)(Arguments &args, const GlobalOptions &options, Device &device);
	// Lines that `tevra CMD --help` adds below the summary: the options, one a line.
	const char *help = "";
	// Set instead of `run` for commands that need no camera.
	int (*runAlone)(Arguments &args, const GlobalOptions &options) = nullptr;
	// The command changes the camera: what keeps a simulated one must be savable first.
	bool changesCamera = false;
};

const std::vector<Command> &Commands();

// Each family's entries, gathered by Commands().
std::vector<Command> RegisterCommands();
std::vector<Command> SensorCommands();
std::vector<Command> FlashCommands();
std::vector<Command> IdentifyCommands();
std::vector<Command> SimCommands();
std::vector<Command> SimUsbipCommands();
std::vector<Command> ListCommands();
// Windows builds only.
std::vector<Command> SimRegistrationCommands();

} // namespace tevra::tool
