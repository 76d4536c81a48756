// CameraFiles and CheckFiles: every file of a run, by role.
#include "tools/tevra/cameras/camera_files.h"

#include "tools/tevra/cameras/sim_device_options.h"
#include "files/file_lock.h"

namespace tevra::tool {

std::vector<FileUse> CameraFiles(const GlobalOptions &options)
{
	std::vector<FileUse> uses;
	if (IsSimDevice(options.device)) {
		const SimDeviceOptions sim = ParseSimDevice(options.device);
		// The state and flash files are saved aside and moved into place.
		if (!sim.stateFile.empty())
			uses.push_back({sim.stateFile, "the camera's state file", true, true});
		if (!sim.flashFile.empty())
			uses.push_back({sim.flashFile, "the camera's flash file", true, true});
		// The lock beside the kept file names its holder; a file written over it would end
		// the lock.
		const std::string &kept = sim.stateFile.empty() ? sim.flashFile : sim.stateFile;
		if (!kept.empty())
			uses.push_back(
			    {files::LockFileBeside(kept), "the camera's lock file", true});
		if (!sim.imageFile.empty())
			uses.push_back({sim.imageFile, "the camera's image file"});
	}
	if (!options.trace.empty())
		uses.push_back({options.trace, "the trace", true});
	return uses;
}

void CheckFiles(const GlobalOptions &options, std::vector<FileUse> commandFiles)
{
	std::vector<FileUse> camera = CameraFiles(options);
	commandFiles.insert(commandFiles.end(), camera.begin(), camera.end());
	RefuseSharedFiles(commandFiles);
}

} // namespace tevra::tool
