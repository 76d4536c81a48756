// What `--device sim[:KEY=VALUE,...]` asks for: controller, flash part, and the files to use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/controller_profiles.h"
#include "sim/stand_in_parts.h"

namespace tevra::tool {

struct SimDeviceOptions {
	// Which controller: a profile, or a bare controller without ROM or firmware.
	const sim::ControllerProfile *profile = nullptr;
	bool bareController = false;
	bool profileGiven = false;
	const parts::FlashPart *part = nullptr; // null: the default part, or the state file's
	std::string flashFile; // raw flash contents: loaded when it exists, saved back at exit
	std::string imageFile; // loaded into the flash at start, never written
	std::string stateFile; // the whole camera: loaded when it exists, saved back at exit
	// Every request from this one on (counted from 0) fails, as on a camera pulled out.
	std::optional<uint64_t> unplugAt;
	// The request with this index is refused (a STALL on USB).
	std::optional<uint64_t> refuseAt;
	// The request with this index is carried out but never answered (served over USB only).
	std::optional<uint64_t> unansweredAt;
	// clock=real: the camera takes the time a real one would, instead of none.
	bool realClock = false;
	// serial=: the serial number it gives over USB; empty for the simulator's own.
	std::string serial;
	// Ctrl-C is pressed as these requests are sent (counted from 0), for trying a job's stop.
	std::vector<uint64_t> interruptAt;
};

// True for "sim" and "sim:...": the simulated camera, not a real camera whose name begins "sim".
bool IsSimDevice(const std::string &text);
// `sim`, `sim:PART`, or `sim:` and comma-separated KEY=VALUE items in any order; throws
// UsageError naming what is known when a key, profile or part is not.
SimDeviceOptions ParseSimDevice(const std::string &options);

// One-line lists for error messages and `tevra sim list`.
std::string KnownParts();
std::string KnownProfiles();
// The profile's name as descriptions and state files write it: "none" for a bare controller.
std::string ProfileName(const sim::ControllerProfile *profile);

} // namespace tevra::tool
