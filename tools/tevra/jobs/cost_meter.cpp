// CameraMeter and the line that reports a job's cost.
#include "tools/tevra/jobs/cost_meter.h"

#include <cstdio>

#include "sim/camera.h"

namespace tevra::tool {

CameraMeter::CameraMeter(sim::Camera *camera)
    : camera_(camera), start_(std::chrono::steady_clock::now())
{
	if (camera_) {
		startUs_ = camera_->clock().nowUs();
		startRequests_ = camera_->requestCount();
	}
}

double CameraMeter::seconds() const
{
	if (camera_)
		return double(camera_->clock().nowUs() - startUs_) / 1e6;
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::optional<uint64_t> CameraMeter::requests() const
{
	if (!camera_)
		return std::nullopt;
	return camera_->requestCount() - startRequests_;
}

std::string CostText(const CameraMeter &meter)
{
	char time[48];
	std::snprintf(time, sizeof(time), "%.1f s of camera time", meter.seconds());
	std::optional<uint64_t> requests = meter.requests();
	if (!requests)
		return time;
	std::string digits = std::to_string(*requests), grouped;
	for (size_t i = 0; i < digits.size(); ++i) {
		if (i && (digits.size() - i) % 3 == 0)
			grouped += ',';
		grouped += digits[i];
	}
	return grouped + " requests, " + time;
}

} // namespace tevra::tool
