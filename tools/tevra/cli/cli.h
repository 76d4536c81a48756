// Shared pieces of the tevra command line: errors, arguments, number parsing, the device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tevra::sim {
class Board;
class Camera;
} // namespace tevra::sim

namespace tevra::tool {

// The transports of --transport.
constexpr const char *TransportUvcvideo = "uvcvideo";
constexpr const char *TransportUsb = "usb";

// Exit codes.
constexpr int ExitOk = 0;
constexpr int ExitDeviceFailure = 1; // the camera failed, or an output could not be written
constexpr int ExitUsage = 2;         // the user's input was wrong; nothing was touched
constexpr int ExitMismatch = 3;      // a verify found the flash not holding what it should
constexpr int ExitInterrupted = 130; // Ctrl-C stopped a job, as a shell reports SIGINT

// Thrown for anything the user typed wrong: one line, exit 2.
struct UsageError : std::runtime_error {
	using std::runtime_error::runtime_error;
};
// Thrown when the camera did not do what was asked: one line, exit 1.
struct DeviceError : std::runtime_error {
	using std::runtime_error::runtime_error;
};

// Thrown when Ctrl-C stopped a job at a call boundary, saying what the flash holds: exit 130.
struct Interrupted : DeviceError {
	using DeviceError::DeviceError;
};

// Options common to every command, taken off the command line before the command runs.
struct GlobalOptions {
	std::string device = "sim";
	std::string transport; // empty: the platform's default
	bool json = false;
	bool quiet = false;
	bool progress = false; // progress bars even when stderr is not a terminal
	std::string trace;     // the simulated camera's requests go to this file, one a line
	// How long to wait for a camera that another process holds: 0 not at all, infinity as
	// long as it takes.
	double waitSeconds = 0;
	// The command's words, for the line that names this process as a camera's holder.
	std::string commandWords;
};

// The words after the command name, with options taken out on request.
class Arguments
{
public:
	explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {}

	// Removes "--name VALUE" (or "--name=VALUE"); nothing when absent.
	std::optional<std::string> takeOption(const std::string &name);
	// Removes "-x VALUE" for a one-letter option; nothing when absent.
	std::optional<std::string> takeShortOption(char letter);
	// Removes "--name"; true when it was there.
	bool takeFlag(const std::string &name);
	// Removes "-x"; true when it was there.
	bool takeShortFlag(char letter);
	// The next positional word, or a usage error naming what was expected.
	std::string takePositional(const std::string &what);
	bool empty() const { return words_.empty(); }
	// The options the command takes, for the nearest one a misspelt option is told of.
	void knownOptions(std::vector<std::string> options) { known_ = std::move(options); }
	// Fails on anything left over: an option the command does not take is an unknown option.
	void expectEnd() const;

private:
	std::vector<std::string> words_;
	std::vector<std::string> known_;
};

// ": did you mean X?" for the candidate nearest `word` by edit distance, when one is close
// enough to be a slip; empty otherwise.
std::string DidYouMean(const std::string &word, const std::vector<std::string> &candidates);

// A number in decimal or 0x-hex that must lie in [min, max].
uint64_t ParseNumber(const std::string &text, const std::string &what, uint64_t min, uint64_t max);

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
	// For a server that lends the camera to one peer at a time: letGo() saves what changed
	// and lets other processes have the camera; takeBack() takes it again (DeviceError
	// naming the holder when another has it) with what they saved meanwhile.
	virtual void letGo() {}
	virtual void takeBack() {}
	// Lines for stderr after the command: what the transport could not carry, and which
	// transport served the job.
	virtual std::vector<std::string> notes() const { return {}; }
};

} // namespace tevra::tool
