// The simulator's camera inside the COM server's capture filter, kept in its state file.
// No Windows header comes in here: the simulator declares the platform's names itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/file_lock.h"

namespace tevra::sim {
class Board;
struct Call;
} // namespace tevra::sim

namespace tevra::simcam {

class SimulatedCamera
{
public:
	SimulatedCamera(); // the default camera, until a state file names another
	~SimulatedCamera();
	SimulatedCamera(const SimulatedCamera &) = delete;
	SimulatedCamera &operator=(const SimulatedCamera &) = delete;

	// The filter's IUnknown: it answers everything but the Kernel Streaming interfaces,
	// and every reference to those holds it alive.
	void setOuter(void *outerUnknown);
	// Loads the camera from the file when it exists, and saves it there from now on. False,
	// with the reason, when the file is no state file of this camera.
	bool useStateFile(const std::string &path, std::string &error);
	// Writes the camera to its state file, when it has one.
	bool save(std::string &error);
	// The camera's QueryInterface for IKsPropertySet, IKsControl and IKsTopologyInfo;
	// E_NOINTERFACE for anything else.
	int32_t queryKsInterface(const void *iid, void **out);
	// References to the camera's interfaces not yet released.
	int outstandingReferences() const;

private:
	std::string stateText();
	// Before each request: the camera's state file is this process's from the first request
	// to the camera's end, so that no other run saves over what this one wrote. A camera that
	// another process holds refuses its requests as busy.
	std::optional<int32_t> beforeCall(const sim::Call &call);
	void watchRequests();
	// What another process saved since the camera was loaded replaces what it holds.
	bool reload(std::string &error);

	std::unique_ptr<sim::Board> board_;
	std::string profile_;
	std::vector<uint8_t> initialRegisters_; // a new camera's, of this profile
	std::string stateFile_;
	std::string savedText_; // the file's text as loaded or last saved; empty when new
	void *outer_ = nullptr;
	files::FileLock lock_;
	bool unlockable_ = false; // the state file's folder takes no lock file
};

} // namespace tevra::simcam
