// DriverReturnGuard: hands an interface back to its kernel driver even when this process dies.
#pragma once

#include <string>
#include <sys/types.h>

namespace tevra::usbcam {

// A small watcher process, started once the driver was detached. When this process lets go
// (stop()) or ends in any way (a second Ctrl-C, a crash, SIGKILL), the watcher asks the
// kernel to bind a driver to the interface again through the device's usbfs node.
class DriverReturnGuard
{
public:
	DriverReturnGuard() = default;
	DriverReturnGuard(const DriverReturnGuard &) = delete;
	DriverReturnGuard &operator=(const DriverReturnGuard &) = delete;
	~DriverReturnGuard() { stop(true); }

	void start(const std::string &usbNode, int interfaceNumber);
	// Ends the watcher and waits for it; with `reconnect` it first asks for the driver again
	// (when this process could not give the interface back itself).
	void stop(bool reconnect);

private:
	pid_t child_ = -1;
	int pipe_ = -1;
};

} // namespace tevra::usbcam
