// ParseSimDevice: the simulated camera's description on the command line.
#include "tools/tevra/cameras/sim_device_options.h"

#include <algorithm>

#include "sim/usb_camera_descriptors.h"
#include "tools/tevra/cli/errors.h"
#include "tools/tevra/cli/numbers.h"

namespace tevra::tool {

namespace {

constexpr const char *SimPrefix = "sim";
constexpr const char *BareControllerName = "none";
constexpr const char *KnownKeys =
    "profile, flash, image, state, unplug, refuse, noanswer, interrupt, clock, serial";
// clock=: the camera's own time base, or real time.
constexpr const char *VirtualClockName = "virtual";
constexpr const char *RealClockName = "real";

void SetProfile(SimDeviceOptions &options, const std::string &value)
{
	options.profileGiven = true;
	if (value == BareControllerName) {
		options.bareController = true;
		return;
	}
	options.profile = sim::FindControllerProfile(value);
	if (!options.profile)
		throw UsageError("no simulated controller profile '" + value +
		                 "' (known: " + KnownProfiles() + ")");
}

// serial=: what the camera's USB serial number string says when it is served over USB.
void SetSerial(SimDeviceOptions &options, const std::string &value)
{
	const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
		return c > ' ' &&
		       c < 0x7F; // ASCII, and no space that would split a tray's file names
	});
	if (!printable || value.size() > sim::LongestUsbString)
		throw UsageError("bad serial '" + value +
		                 "': printable ASCII without spaces, at most " +
		                 std::to_string(sim::LongestUsbString) + " characters");
	options.serial = value;
}

// A file is written with a '.' or a directory separator (flash.bin, ./flash); a bare word
// is a part name, so that a mistyped one is refused rather than taken for a new file.
bool LooksLikePath(const std::string &value)
{
	return value.find_first_of("./\\") != std::string::npos;
}

// A value that names a catalog part is that part; a path is a file of flash contents.
void SetFlash(SimDeviceOptions &options, const std::string &value)
{
	if (const parts::FlashPart *part = sim::FindFlashPart(value))
		options.part = part;
	else if (LooksLikePath(value))
		options.flashFile = value;
	else
		throw UsageError("no simulated flash part '" + value + "' (known: " + KnownParts() +
		                 "; a file needs a '.' or '/' in its name, as ./" + value + ")");
}

// "N" or "N:M": Ctrl-C pressed as request N is sent, and again at request M.
void SetInterrupts(SimDeviceOptions &options, const std::string &value)
{
	size_t colon = value.find(':');
	options.interruptAt.push_back(
	    ParseNumber(value.substr(0, colon), "interrupt request", 0, UINT64_MAX));
	if (colon != std::string::npos)
		options.interruptAt.push_back(ParseNumber(value.substr(colon + 1),
		                                          "second interrupt request",
		                                          options.interruptAt[0] + 1, UINT64_MAX));
}

void SetItem(SimDeviceOptions &options, const std::string &item, std::string &seenKeys)
{
	size_t equals = item.find('=');
	std::string key = item.substr(0, equals);
	std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
	if (equals == std::string::npos || value.empty())
		throw UsageError("bad device item '" + item +
		                 "': expected KEY=VALUE with KEY one of " + KnownKeys);
	if (seenKeys.find("," + key + ",") != std::string::npos)
		throw UsageError("device key '" + key + "' given twice");
	seenKeys += key + ",";
	if (key == "profile")
		SetProfile(options, value);
	else if (key == "flash")
		SetFlash(options, value);
	else if (key == "image")
		options.imageFile = value;
	else if (key == "state")
		options.stateFile = value;
	else if (key == "unplug")
		options.unplugAt = ParseNumber(value, "unplug request", 0, UINT64_MAX);
	else if (key == "refuse")
		options.refuseAt = ParseNumber(value, "refused request", 0, UINT64_MAX);
	else if (key == "noanswer")
		options.unansweredAt = ParseNumber(value, "unanswered request", 0, UINT64_MAX);
	else if (key == "interrupt")
		SetInterrupts(options, value);
	else if (key == "serial")
		SetSerial(options, value);
	else if (key == "clock" && (value == VirtualClockName || value == RealClockName))
		options.realClock = value == RealClockName;
	else if (key == "clock")
		throw UsageError("bad clock '" + value + "' (known: " + VirtualClockName + ", " +
		                 RealClockName + ")");
	else
		throw UsageError("unknown device key '" + key + "' (known: " + KnownKeys + ")");
}

} // namespace

std::string KnownParts()
{
	std::string known;
	for (const parts::FlashPart &part : sim::FlashCatalog())
		known += (known.empty() ? "" : ", ") + part.name;
	return known;
}

std::string KnownProfiles()
{
	const auto &profiles = sim::ControllerProfiles();
	return "rows 0-" + std::to_string(profiles.size() - 1) + " or names " +
	       profiles.front().name + " ... " + profiles.back().name +
	       " (see 'tevra sim list'), " + BareControllerName;
}

std::string ProfileName(const sim::ControllerProfile *profile)
{
	return profile ? profile->name : BareControllerName;
}

bool IsSimDevice(const std::string &text)
{
	return text == SimPrefix || text.rfind(std::string(SimPrefix) + ":", 0) == 0;
}

SimDeviceOptions ParseSimDevice(const std::string &text)
{
	const std::string prefix = std::string(SimPrefix) + ":";
	SimDeviceOptions options;
	if (text == SimPrefix)
		return options;
	if (text.rfind(prefix, 0) != 0)
		throw UsageError("unknown device '" + text +
		                 "' (this build knows: sim, sim:KEY=VALUE,... with KEY one of " +
		                 KnownKeys + ")");
	std::string items = text.substr(prefix.size());
	if (items.empty())
		throw UsageError("nothing after 'sim:'; give a part or KEY=VALUE items");
	// The short form names a catalog part alone.
	if (items.find('=') == std::string::npos && items.find(',') == std::string::npos) {
		options.part = sim::FindFlashPart(items);
		if (!options.part)
			throw UsageError("no simulated flash part '" + items +
			                 "' (known: " + KnownParts() + ")");
		return options;
	}
	std::string seenKeys = ",";
	size_t start = 0;
	while (start <= items.size()) {
		size_t comma = items.find(',', start);
		if (comma == std::string::npos)
			comma = items.size();
		SetItem(options, items.substr(start, comma - start), seenKeys);
		start = comma + 1;
	}
	if (!options.flashFile.empty() && !options.stateFile.empty())
		throw UsageError(
		    "flash=FILE and state=FILE both keep the flash contents: give one");
	return options;
}

} // namespace tevra::tool
