// CameraMeter and the line that reports a job's cost.
#include "tools/tevra/jobs/cost_meter.h"

#include <cstdio>

#include "tools/tevra/cameras/device.h"
#include "tools/tevra/cli/numbers.h"

namespace tevra::tool {

CameraMeter::CameraMeter(Device &device)
    : device_(device), startUs_(device.clockUs()), startRequests_(device.requests()),
      start_(std::chrono::steady_clock::now())
{
}

double CameraMeter::seconds() const
{
	if (startUs_)
		return double(device_.clockUs().value_or(*startUs_) - *startUs_) / 1e6;
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::optional<uint64_t> CameraMeter::requests() const
{
	if (!startRequests_)
		return std::nullopt;
	return device_.requests().value_or(*startRequests_) - *startRequests_;
}

std::string CostText(const CameraMeter &meter)
{
	char time[48];
	std::snprintf(time, sizeof(time), "%.1f s of camera time", meter.seconds());
	std::optional<uint64_t> requests = meter.requests();
	if (!requests)
		return time;
	return GroupedDigits(*requests) + " requests, " + time;
}

} // namespace tevra::tool
