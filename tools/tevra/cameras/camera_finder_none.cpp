// The camera finder of a build that has no access to real cameras: it finds none.
#include "tools/tevra/cameras/camera_finder.h"

namespace tevra::tool {

namespace {

class NoCameraFinder : public CameraFinder
{
public:
	std::vector<CameraInfo> list() override { return {}; }
	std::string searched() const override
	{
		return "nothing: this build of tevra opens only simulated cameras";
	}
	std::unique_ptr<Device> open(const CameraInfo &, const GlobalOptions &) override
	{
		throw DeviceError("this build of tevra opens only simulated cameras");
	}
};

} // namespace

std::unique_ptr<CameraFinder> MakeCameraFinder()
{
	return std::make_unique<NoCameraFinder>();
}

} // namespace tevra::tool
