// What a job costs the camera: the requests it sent and the camera's time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tevra::tool {

class Device;

// The camera's own time and the requests sent to it since the meter was made: the camera's
// clock and count where the device keeps them (a simulated camera's virtual clock), else wall
// time and no count.
class CameraMeter
{
public:
	explicit CameraMeter(Device &device);
	double seconds() const;
	std::optional<uint64_t> requests() const;
	// True when seconds() is wall time, which any thread may read.
	bool wallClock() const { return !startUs_; }

private:
	Device &device_;
	std::optional<uint64_t> startUs_;
	std::optional<uint64_t> startRequests_;
	std::chrono::steady_clock::time_point start_;
};

// "44,160 requests, 71.6 s of camera time", or only the time where requests are not counted.
std::string CostText(const CameraMeter &meter);

} // namespace tevra::tool
