// The camera the tool talks to: the one interface every command uses, real or simulated.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/tevra/cli/arguments.h"

namespace tevra::sim {
class Board;
class Camera;
} // namespace tevra::sim

namespace tevra::tool {

// The transports of --transport.
constexpr const char *TransportUvcvideo = "uvcvideo";
constexpr const char *TransportUsb = "usb";

// The camera the tool talks to, for the duration of one run.
class Device
{
public:
	// The simulated camera for a description that starts with "sim", else a real one.
	static std::unique_ptr<Device> Open(const GlobalOptions &options);
	virtual ~Device() = default;
	virtual void *object() = 0;
	// The simulated camera behind the device, when it is one.
	virtual sim::Camera *simulated() { return nullptr; }
	// The simulated board, with the flash fitted to it, when the device is one.
	virtual sim::Board *simulatedBoard() { return nullptr; }
	// Called before a command that changes the camera sends anything: throws UsageError when
	// what the device keeps of the camera (a simulator's files) could not be saved.
	virtual void prepareChanges() {}
	// Called once the command has finished, or failed on the camera.
	virtual void close() {}
	// Lines for stderr after the command: what the transport could not carry, and which
	// transport served the job.
	virtual std::vector<std::string> notes() const { return {}; }
};

} // namespace tevra::tool
