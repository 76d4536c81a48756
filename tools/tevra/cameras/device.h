// The camera the tool talks to: the one interface every command uses, real or simulated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/tevra/cli/arguments.h"

namespace tevra::tool {

// The transports of --transport.
constexpr const char *TransportUvcvideo = "uvcvideo";
constexpr const char *TransportUsb = "usb";

// The camera the tool talks to, for the duration of one run: a real camera and the simulated
// one are the same kind of thing to every command.
class Device
{
public:
	// The simulated camera for a description that starts with "sim", else a real one.
	static std::unique_ptr<Device> Open(const GlobalOptions &options);
	virtual ~Device() = default;
	virtual void *object() = 0;
	// The camera itself, opened: a device that opens the camera on first use does it here.
	virtual Device &open() { return *this; }
	// The requests sent to the camera since it was opened, where the device counts them.
	virtual std::optional<uint64_t> requests() { return std::nullopt; }
	// The camera's own clock in microseconds, where it keeps one that differs from wall time
	// (a simulated camera's virtual time).
	virtual std::optional<uint64_t> clockUs() { return std::nullopt; }
	// The name of the flash part the camera was built with, where the device knows it apart
	// from what the flash answers.
	virtual std::optional<std::string> fittedFlashPart() { return std::nullopt; }
	// Called before a command that changes the camera sends anything: throws UsageError when
	// what the device keeps of the camera (a simulator's files) could not be saved.
	virtual void prepareChanges() {}
	// Called once the command has finished, or failed on the camera.
	virtual void close() {}
	// For a server that lends the camera to one peer at a time: letGo() saves what changed
	// and lets other processes have the camera; takeBack() takes it again (DeviceError
	// naming the holder when another has it) with what they saved meanwhile.
	virtual void letGo() {}
	virtual void takeBack() {}
	// Lines for stderr after the command: what the transport could not carry, and which
	// transport served the job.
	virtual std::vector<std::string> notes() const { return {}; }
	// The open --trace file, for requests that reach the camera another way than through
	// object() (a USB/IP peer's); null without one.
	virtual std::FILE *traceStream() { return nullptr; }
};

} // namespace tevra::tool
