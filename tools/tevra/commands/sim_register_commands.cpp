// tevra sim register / sim unregister: the simulated camera as a video input device of the
// system, served by tevra_simcam.dll from a state file.
#include <cstdio>
#include <filesystem>

#include "sim/simcam/registration.h"
#include "sim/simcam/simcam_ids.h"
#include "files/replace_file.h"
#include "tools/tevra/commands/commands.h"
#include "tools/tevra/cli/json.h"
#include "sim/board.h"
#include "sim/controller_profiles.h"
#include "tools/tevra/cameras/camera_files.h"
#include "tools/tevra/files/file_identity.h"
#include "files/file_names.h"
#include "tools/tevra/files/output_file.h"
#include "tools/tevra/cameras/simulated_camera.h"
#include "sim/state/sim_state.h"

namespace tevra::tool {

namespace {

using simcam::RegistryScope;

const char *ScopeText(RegistryScope scope)
{
	return scope == RegistryScope::Machine ? "HKLM\\Software\\Classes"
	                                       : "HKCU\\Software\\Classes";
}

const char *ViewText()
{
	return sizeof(void *) == 8 ? "64-bit" : "32-bit";
}

std::string Absolute(const std::string &path)
{
	std::error_code error;
	const std::filesystem::path absolute =
	    std::filesystem::absolute(files::FilePath(path), error);
	return error ? path : files::PathText(absolute);
}

// The camera's name escaped, checked for length: it names the instance key, the device path
// and the default state file.
std::string CheckedEscapedName(const std::string &name)
{
	if (name.empty())
		throw UsageError("--name needs a name");
	const std::string escaped = simcam::EscapedName(name);
	if (escaped.size() > simcam::MaxEscapedNameLength)
		throw UsageError(
		    "the name '" + name + "' is too long: " + std::to_string(escaped.size()) +
		    " characters escaped, at most " + std::to_string(simcam::MaxEscapedNameLength));
	return escaped;
}

// A camera of that name already registered, unless --replace lets it go; and no other camera's
// state file, since two cameras in one file would write over each other.
bool CheckRegistered(RegistryScope scope, const std::string &name, const std::string &stateFile,
                     bool replace)
{
	bool found = false;
	for (const simcam::SimCamInstance &camera : simcam::RegisteredSimCams(scope)) {
		if (camera.name == name) {
			found = true;
			if (!replace)
				throw UsageError(
				    "a simulated camera named '" + name +
				    "' is registered already, kept in '" + camera.stateFile +
				    "': give --replace to replace it, or another --name");
		} else if (!camera.stateFile.empty() && SameFile(camera.stateFile, stateFile)) {
			throw UsageError(stateFile +
			                 " is also the state file of the registered camera '" +
			                 camera.name + "': give its own state=FILE");
		}
	}
	return found;
}

// The camera the registration serves, as a description the simulator opens: the options given,
// the files absolute (the server runs in other programs' folders), and always a state file.
std::string Describe(const SimDeviceOptions &options, const std::string &stateFile)
{
	std::string description = "sim:state=" + stateFile;
	if (options.profileGiven)
		description += ",profile=" + ProfileName(options.profile);
	if (options.part)
		description += ",flash=" + options.part->name;
	if (!options.imageFile.empty())
		description += ",image=" + Absolute(options.imageFile);
	return description;
}

int SimRegisterCommand(Arguments &args, const GlobalOptions &options)
{
	const std::string name =
	    args.takeOption("name").value_or(std::string(simcam::DefaultSimCamName));
	const RegistryScope scope =
	    args.takeFlag("user") ? RegistryScope::User : RegistryScope::Machine;
	const bool replace = args.takeFlag("replace");
	args.expectEnd();
	const std::string escaped = CheckedEscapedName(name);
	if (!IsSimDevice(options.device))
		throw UsageError("sim register serves a simulated camera: --device sim or "
		                 "sim:KEY=VALUE,..., not '" +
		                 options.device + "'");
	const SimDeviceOptions sim = ParseSimDevice(options.device);
	if (!sim.flashFile.empty())
		throw UsageError(
		    "a registered camera is kept in a state file: give state=FILE, not "
		    "flash=FILE");
	if (sim.unplugAt)
		throw UsageError("unplug= is not kept in a state file");

	const std::string dll = simcam::SimCamDllBesideProgram();
	if (dll.empty())
		throw DeviceError(
		    "tevra_simcam.dll is not beside this tevra: it serves the camera");
	std::string stateFile = sim.stateFile;
	if (stateFile.empty()) {
		const std::string folder = simcam::DefaultStateFolder();
		if (folder.empty())
			throw DeviceError("no %ProgramData% folder for the state file: give "
			                  "--device sim:state=FILE");
		std::error_code error;
		std::filesystem::create_directories(files::FilePath(folder), error);
		if (error)
			throw DeviceError("cannot make '" + folder + "': " + error.message());
		stateFile = folder + "\\" + escaped + ".state";
	}
	stateFile = Absolute(stateFile);
	const bool replaced = CheckRegistered(scope, name, stateFile, replace);

	// The camera is made (or its state file checked) by the simulator here, before the
	// registry names it, so that a bad description fails without a trace in the registry.
	GlobalOptions camera = options;
	camera.device = Describe(sim, stateFile);
	CheckFiles(camera, {});
	auto simulated = OpenSimulatedCamera(ParseSimDevice(camera.device), camera);
	simulated->close();
	// The simulator saves only a camera that changed: a new one is written here, so that the
	// server finds the profile and part that were asked for.
	std::error_code missing;
	if (!std::filesystem::exists(files::FilePath(stateFile), missing)) {
		sim::Board &board = simulated->board();
		const std::string profile = sim.profileGiven ? ProfileName(sim.profile)
		                                             : sim::DefaultControllerProfile().name;
		const std::string why = files::ReplaceFile(
		    stateFile, sim::SimStateText(sim::CaptureSimState(
		                   board, profile, sim::CaptureRegisters(board))));
		if (!why.empty())
			throw DeviceError("cannot write the state file '" + stateFile +
			                  "': " + why);
	}

	const simcam::SimCamInstance instance{name, stateFile, simcam::SimCamDevicePath(name)};
	try {
		simcam::RegisterSimCam(scope, dll, instance);
	} catch (const std::runtime_error &failure) {
		throw DeviceError(failure.what());
	}
	if (options.json) {
		JsonObject()
		    .add("name", name)
		    .add("classId", simcam::SimCamClassIdText())
		    .add("server", dll)
		    .add("stateFile", stateFile)
		    .add("devicePath", instance.devicePath)
		    .add("keys", ScopeText(scope))
		    .add("view", ViewText())
		    .add("replaced", replaced)
		    .print();
	} else if (!options.quiet) {
		std::printf("%s '%s' as a video input device in %s (%s view)\n",
		            replaced ? "replaced" : "registered", name.c_str(), ScopeText(scope),
		            ViewText());
		std::printf("  class       %s\n", simcam::SimCamClassIdText().c_str());
		std::printf("  server      %s\n", dll.c_str());
		std::printf("  state file  %s\n", stateFile.c_str());
		std::printf("  device path %s\n", instance.devicePath.c_str());
	}
	return ExitOk;
}

int SimUnregisterCommand(Arguments &args, const GlobalOptions &options)
{
	const std::optional<std::string> name = args.takeOption("name");
	const RegistryScope scope =
	    args.takeFlag("user") ? RegistryScope::User : RegistryScope::Machine;
	args.expectEnd();
	std::vector<std::string> removed;
	try {
		removed = simcam::UnregisterSimCam(scope, name ? &*name : nullptr);
	} catch (const std::runtime_error &failure) {
		throw DeviceError(failure.what());
	}
	if (options.json) {
		std::string list = "[";
		for (size_t i = 0; i < removed.size(); ++i) {
			if (i)
				list += ",";
			list += JsonObject::Quote(removed[i]);
		}
		JsonObject().addRaw("removed", list + "]").add("keys", ScopeText(scope)).print();
	} else if (!options.quiet) {
		std::string which = "no simulated camera";
		if (name)
			which += " '" + *name + "'";
		if (removed.empty())
			std::printf("%s is registered in %s (%s view)\n", which.c_str(),
			            ScopeText(scope), ViewText());
		for (const std::string &camera : removed)
			std::printf("unregistered '%s'; its state file is kept\n", camera.c_str());
	}
	return ExitOk;
}

} // namespace

std::vector<Command> SimRegistrationCommands()
{
	return {
	    {"sim", "register", "[--name NAME] [--user] [--replace]",
	     "make the simulated camera (--device sim:...) a video input device of the system",
	     nullptr,
	     "  --name NAME  the name capture programs show (default: Tevra simulated camera)\n"
	     "  --user       the current user's classes instead of the machine's (Windows only:\n"
	     "               wine reads the machine's alone)\n"
	     "  --replace    replace the camera of that name when one is registered already;\n"
	     "               without it a name that is taken is refused\n"
	     "  The camera is kept in the state of --device sim:state=FILE, or in\n"
	     "  %ProgramData%\\tevra\\NAME.state, NAME with every character but a-z, 0-9 and\n"
	     "  - as %XX; tevra_simcam.dll beside tevra serves it.\n",
	     SimRegisterCommand},
	    {"sim", "unregister", "[--name NAME] [--user]",
	     "remove the simulated camera NAME, or every one, from the video input devices",
	     nullptr, "", SimUnregisterCommand},
	};
}

} // namespace tevra::tool
