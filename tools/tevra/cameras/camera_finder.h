// CameraFinder: the real cameras of this platform, listed and opened behind one interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/tevra/cameras/device.h"
#include "tools/tevra/cli/errors.h"

namespace tevra::tool {

// One extension unit of a camera, as its descriptors name it.
struct CameraUnit {
	unsigned id = 0;
	std::string guid;  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
	bool ours = false; // the unit whose property set the library sends
};

// A platform-specific fact about a camera: one line of `tevra list`, one JSON member.
struct CameraDetail {
	std::string key;
	std::string label;
	std::string text;
	std::string json; // JSON text of the value
};

// What `tevra list` shows of a camera and what a device description is matched against.
struct CameraInfo {
	std::string name;
	uint16_t vendorId = 0;
	uint16_t productId = 0;
	std::string serial;
	std::string busPath; // e.g. 1-2.3; the device path where the platform has no bus path
	std::string node;    // what is opened: a capture node, a device path
	std::vector<CameraUnit> units;
	std::vector<CameraDetail> details;
	bool unitsKnown = true; // false: not asked, since another process holds the camera
	bool hasOurUnit() const;
};

class CameraFinder
{
public:
	virtual ~CameraFinder() = default;
	virtual std::vector<CameraInfo> list() = 0;
	// The cameras as far as choosing one to open needs, none of them asked anything: open()
	// takes these as it takes list()'s. Where listing asks each camera (a bound filter on
	// Windows, which holds a simulated camera's lock), a run that opens one camera must not
	// hold the others meanwhile, which other runs may be opening.
	virtual std::vector<CameraInfo> names() { return list(); }
	// What list() looked at, for the message that no camera matched.
	virtual std::string searched() const = 0;
	// Opens one camera of the last list() with the transport of the global options.
	virtual std::unique_ptr<Device> open(const CameraInfo &camera,
	                                     const GlobalOptions &options) = 0;
};

// The finder of this build's platform.
std::unique_ptr<CameraFinder> MakeCameraFinder();

// Every camera that a device description fits, in list order; none: DeviceError.
std::vector<size_t> MatchCameras(const std::string &description,
                                 const std::vector<CameraInfo> &cameras,
                                 const std::string &searched);

// The one camera that a device description names: a list index, usb:VID:PID[:SERIAL], the node
// or bus path, else a part of the name. Several: a usage error listing them; none: DeviceError.
const CameraInfo &SelectCamera(const std::string &description,
                               const std::vector<CameraInfo> &cameras, const std::string &searched);

// The real camera that --device names, opened with the transport of --transport.
std::unique_ptr<Device> OpenCamera(const GlobalOptions &options);

// "1234:abcd": the USB ids as lsusb shows them.
std::string UsbIdText(const CameraInfo &camera);

} // namespace tevra::tool
