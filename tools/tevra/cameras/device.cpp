// Device::Open: the simulated camera, or a real camera through the camera finder.
#include "tools/tevra/cameras/device.h"

#include "tools/tevra/cameras/camera_finder.h"
#include "tools/tevra/cameras/sim_device_options.h"
#include "tools/tevra/cameras/simulated_camera.h"
#include "tools/tevra/cli/errors.h"

namespace tevra::tool {

// Opens the camera that options.device describes. Device::Open sends simulator descriptions to
// OpenSimulatedCamera; for others OpenCamera lists the cameras and has the same finder open the
// selected one.
std::unique_ptr<Device> OpenCamera(const GlobalOptions &options)
{
	auto finder = MakeCameraFinder();
	const std::vector<CameraInfo> cameras = finder->names();
	return finder->open(SelectCamera(options.device, cameras, finder->searched()), options);
}

std::unique_ptr<Device> Device::Open(const GlobalOptions &options)
{
	if (IsSimDevice(options.device))
		return OpenSimulatedCamera(ParseSimDevice(options.device), options);
	// DeferredDevice clears `trace` before it calls here, because its meter writes the trace.
	if (!options.trace.empty())
		throw UsageError("--trace FILE records the requests of a simulated camera only");
	return OpenCamera(options);
}

} // namespace tevra::tool
