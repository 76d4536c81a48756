// What a job costs the camera: the requests it sent and the camera's time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tevra::sim {
class Camera;
} // namespace tevra::sim

namespace tevra::tool {

// The camera's own time and the requests sent to it since the meter was made: the
// simulator's virtual clock and count, or wall time on a real camera, whose requests the
// tool does not see.
class CameraMeter
{
public:
	explicit CameraMeter(sim::Camera *camera);
	double seconds() const;
	std::optional<uint64_t> requests() const;
	// True when seconds() is wall time, which any thread may read.
	bool wallClock() const { return !camera_; }

private:
	sim::Camera *camera_;
	uint64_t startUs_ = 0;
	uint64_t startRequests_ = 0;
	std::chrono::steady_clock::time_point start_;
};

// "44,160 requests, 71.6 s of camera time", or only the time where requests are not counted.
std::string CostText(const CameraMeter &meter);

} // namespace tevra::tool
