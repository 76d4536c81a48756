// How tevra fails: the exit codes, and the errors that carry them up to main().
#pragma once

#include <stdexcept>

namespace tevra::tool {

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

} // namespace tevra::tool
