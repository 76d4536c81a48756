// Device::Open: the simulated camera, the only device this build can open.
#include "tools/tevra/cli.h"

#include "sim/camera.h"
#include "sim/virtual_clock.h"

namespace tevra::tool {

namespace {

// A simulated camera whose Sleep runs on its virtual clock, so jobs finish at once.
class SimulatedDevice : public Device
{
public:
	SimulatedDevice() : camera_(), sleep_(camera_.clock()) {}
	void *object() override { return camera_.device(); }
	sim::Camera *simulated() override { return &camera_; }

private:
	sim::Camera camera_;
	sim::ScopedVirtualSleep sleep_;
};

} // namespace

std::unique_ptr<Device> Device::Open(const std::string &spec)
{
	if (spec == "sim")
		return std::make_unique<SimulatedDevice>();
	throw UsageError("unknown device '" + spec + "' (this build knows: sim)");
}

} // namespace tevra::tool
