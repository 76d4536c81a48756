// Registering the simulated camera as a video input device: the COM class and the category's
// instance key that the system device enumerator lists. No Windows header comes in here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tevra::simcam {

// Where the keys go: the machine's classes (HKLM\Software\Classes, which wine reads as its
// HKCR), or the user's (HKCU\Software\Classes, which Windows merges into HKCR and wine
// ignores). Each in the registry view of the calling process, 32- or 64-bit.
enum class RegistryScope { Machine, User };

struct SimCamInstance {
	std::string name;      // the FriendlyName capture programs show
	std::string stateFile; // absolute path of the camera's state file
	std::string devicePath;
};

// Writes the class (InprocServer32 = dllPath, ThreadingModel Both) and the camera's instance
// key. Throws std::runtime_error naming the key and the system's error.
void RegisterSimCam(RegistryScope scope, const std::string &dllPath,
                    const SimCamInstance &instance);
// Removes the instances of this class (all, or the one named), and the class itself once no
// instance of it is left. The category key stays: it is the system's. Returns the names
// removed; throws std::runtime_error when a key cannot be removed.
std::vector<std::string> UnregisterSimCam(RegistryScope scope, const std::string *name);
// The instances of this class that are registered.
std::vector<SimCamInstance> RegisteredSimCams(RegistryScope scope);

// tevra_simcam.dll beside the running program; empty when it is not there.
std::string SimCamDllBesideProgram();
// The folder for state files that registration makes: %ProgramData%\tevra.
std::string DefaultStateFolder();

// The longest escaped name: its instance key stays within the registry's 255 characters, and
// its state file in %ProgramData%\tevra within MAX_PATH.
constexpr size_t MaxEscapedNameLength = 160;
// The camera's name as it goes into its instance key, device path and default state file:
// a-z, 0-9 and '-' as they are, every other byte of its UTF-8 as %XX, capitals too, since
// Windows names ignore case. Different names never give one escaped name.
std::string EscapedName(const std::string &name);

// The class id as the registry writes it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string SimCamClassIdText();
// A device path in the form of a USB camera's, with the simulated camera's USB ids.
std::string SimCamDevicePath(const std::string &name);

} // namespace tevra::simcam
