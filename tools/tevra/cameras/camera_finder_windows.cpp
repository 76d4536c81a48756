// The camera finder of Windows builds: the video input devices of DirectShow, each checked for
// the Kernel Streaming interfaces and the extension unit's node that the library needs.
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "channel/device_object.h"
#include "channel/extension_unit.h"
#include "channel/topology_scan.h"
#include "devices/windows/video_input_devices.h"
#include "platform/ks_guids.h"
#include "sim/simcam/registration.h"
#include "tools/tevra/cameras/camera_finder.h"
#include "tools/tevra/cameras/camera_lock.h"
#include "files/file_names.h"
#include "tools/tevra/cli/json.h"

namespace tevra::tool {

namespace {

using windows::VideoInputDevice;
using windows::VideoInputDevices;

std::string GuidText(const GUID &guid)
{
	char text[40];
	std::snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
	              static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
	              guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
	              guid.Data4[6], guid.Data4[7]);
	return text;
}

bool Answers(DeviceObject filter, const GUID &iid)
{
	IUnknown *interface = QueryDeviceInterface<IUnknown>(filter, iid);
	if (interface)
		interface->Release();
	return interface != nullptr;
}

// What of the library's needs a capture filter answers.
struct KsSupport {
	bool propertySet = false;
	bool control = false;
	bool topology = false;
	bool unitFound = false;
	uint32_t unitNode = 0;
	bool any() const { return propertySet || control || topology; }
};

KsSupport Probe(DeviceObject filter)
{
	KsSupport support;
	support.propertySet = Answers(filter, IID_IKsPropertySet);
	support.control = Answers(filter, IID_IKsControl);
	support.topology = Answers(filter, IID_IKsTopologyInfo);
	if (support.control && support.topology)
		support.unitFound = ScanForExtensionUnitNode(filter, &support.unitNode);
	return support;
}

std::string NoKsMessage(const std::string &name)
{
	return "'" + name +
	       "' answers no Kernel Streaming requests: it is not a camera of this kind, or its "
	       "driver is not the video-class driver";
}

CameraDetail Detail(const std::string &key, const std::string &label, const std::string &text,
                    const std::string &json)
{
	return CameraDetail{key, label, text, json};
}

const char *YesNo(bool yes)
{
	return yes ? "yes" : "no";
}

// Where the locks of cameras are: %ProgramData%\tevra\locks, which every user may add to.
constexpr const char *LockFolderName = "locks";
constexpr const char *LockSuffix = ".lock";
// The longest escaped device path kept whole in a lock file's name, within MAX_PATH; a longer
// one keeps its start and a hash of the whole.
constexpr size_t MaxLockNameLength = 160;
constexpr size_t KeptOfLongName = 140;
constexpr uint64_t Fnv1aOffset = 0xCBF29CE484222325ULL;
constexpr uint64_t Fnv1aPrime = 0x100000001B3ULL;

std::string Lower(std::string text)
{
	for (char &c : text)
		if (c >= 'A' && c <= 'Z')
			c = char(c - 'A' + 'a');
	return text;
}

// The lock file of the camera at a device path. Device paths ignore case, so one camera has
// one lock file however a path is spelt.
std::string LockFileOf(const std::string &devicePath)
{
	const std::string folder = simcam::DefaultStateFolder();
	if (folder.empty())
		return {};
	const std::string lower = Lower(devicePath);
	std::string name = simcam::EscapedName(lower);
	if (name.size() > MaxLockNameLength) {
		uint64_t hash = Fnv1aOffset;
		for (const char c : lower)
			hash = (hash ^ uint8_t(c)) * Fnv1aPrime;
		char text[24];
		std::snprintf(text, sizeof(text), "-%016llx",
		              static_cast<unsigned long long>(hash));
		name = name.substr(0, KeptOfLongName) + text;
	}
	return folder + "\\" + LockFolderName + "\\" + name + LockSuffix;
}

// One run at a time on a camera, locked by its device path before the filter is bound. A lock
// that cannot be had leaves the run unlocked, with a note.
files::FileLock LockCamera(const CameraInfo &camera, const GlobalOptions &options)
{
	const std::string path = LockFileOf(camera.node);
	std::string unavailable = "no %ProgramData% folder";
	files::FileLock lock;
	if (!path.empty()) {
		std::error_code error;
		std::filesystem::create_directories(files::FilePath(path).parent_path(), error);
		lock = TakeCameraLock(path, true, options, unavailable);
	}
	if (!lock.held() && !options.quiet)
		std::fprintf(stderr,
		             "tevra: note: the camera is not locked against other runs: %s (%s)\n",
		             path.c_str(), unavailable.c_str());
	return lock;
}

// The lock file of a registered simulated camera's state file, which its server takes at the
// camera's first request; empty for any other camera.
std::string StateFileLockOf(const CameraInfo &camera)
{
	for (const auto scope : {simcam::RegistryScope::Machine, simcam::RegistryScope::User}) {
		std::vector<simcam::SimCamInstance> instances;
		try {
			instances = simcam::RegisteredSimCams(scope);
		} catch (const std::exception &) {
			continue; // no registration to read: no simulated camera of ours there
		}
		for (const simcam::SimCamInstance &instance : instances)
			if (!instance.stateFile.empty() &&
			    Lower(instance.devicePath) == Lower(camera.node))
				return files::LockFileBeside(instance.stateFile);
	}
	return {};
}

// One that another run holds (a `--device sim:state=` run) is waited for or named before the
// camera is bound, rather than met as a camera whose requests all fail.
void CheckStateFileFree(const CameraInfo &camera, const GlobalOptions &options)
{
	const std::string path = StateFileLockOf(camera);
	if (path.empty())
		return;
	std::string unavailable;
	TakeCameraLock(path, true, options, unavailable).release();
}

// Who holds the camera, for `tevra list`: empty when no other process does.
std::string HolderOf(const CameraInfo &camera)
{
	for (const std::string &path : {LockFileOf(camera.node), StateFileLockOf(camera)})
		if (std::string holder = OtherHolder(path, true); !holder.empty())
			return holder;
	return {};
}

// A camera's capture filter, bound for one run; COM stays up while it is held.
class WindowsCamera : public Device
{
public:
	WindowsCamera(files::FileLock lock, std::shared_ptr<VideoInputDevices> devices,
	              void *filter)
	    : lock_(std::move(lock)), devices_(std::move(devices)), filter_(filter)
	{
	}
	~WindowsCamera() override { VideoInputDevices::release(filter_); }
	void *object() override { return filter_; }

private:
	files::FileLock lock_; // first: let go after the filter
	std::shared_ptr<VideoInputDevices> devices_;
	void *filter_;
};

class WindowsCameraFinder : public CameraFinder
{
public:
	std::vector<CameraInfo> list() override { return find(true); }
	std::vector<CameraInfo> names() override { return find(false); }

	std::string searched() const override { return "DirectShow's video input devices"; }

	std::unique_ptr<Device> open(const CameraInfo &camera,
	                             const GlobalOptions &options) override
	{
		const size_t index = indexOf(camera);
		files::FileLock lock = LockCamera(camera, options);
		CheckStateFileFree(camera, options);
		std::string error;
		void *filter = devices_->bind(index, error);
		if (!filter)
			throw DeviceError("cannot open '" + camera.name + "': " + error);
		auto device = std::make_unique<WindowsCamera>(std::move(lock), devices_, filter);
		if (!Probe(filter).any())
			throw DeviceError(NoKsMessage(camera.name));
		return device;
	}

private:
	// The video input devices; with `probe` each bound and asked what it answers.
	std::vector<CameraInfo> find(bool probe)
	{
		devices_ = std::make_shared<VideoInputDevices>();
		nodes_.clear();
		std::vector<VideoInputDevice> found;
		try {
			found = devices_->list();
		} catch (const std::runtime_error &failure) {
			throw DeviceError(failure.what());
		}
		std::vector<CameraInfo> cameras;
		for (size_t i = 0; i < found.size(); ++i)
			cameras.push_back(describe(i, found[i], probe));
		return cameras;
	}

	// The listed camera's position, from the node that list() made unique to it.
	size_t indexOf(const CameraInfo &camera) const
	{
		for (size_t i = 0; i < nodes_.size(); ++i)
			if (nodes_[i] == camera.node)
				return i;
		throw DeviceError("'" + camera.name + "' is gone from the device list");
	}

	CameraInfo describe(size_t index, const VideoInputDevice &device, bool probe)
	{
		CameraInfo camera;
		camera.name = device.name.empty() ? device.displayName : device.name;
		camera.vendorId = device.vendorId;
		camera.productId = device.productId;
		camera.serial = device.serial;
		// The device path is the camera's id; the moniker's display name where it has none.
		camera.node = device.devicePath.empty() ? device.displayName : device.devicePath;
		camera.busPath = camera.node;
		nodes_.push_back(camera.node);
		if (!device.description.empty())
			camera.details.push_back(Detail("description", "description",
			                                device.description,
			                                JsonObject::Quote(device.description)));

		if (!probe)
			return camera;
		// A camera that another run holds is not asked anything: what it answers would
		// come between that run's requests.
		const std::string holder = HolderOf(camera);
		if (!holder.empty()) {
			camera.details.push_back(
			    Detail("inUse", "in use by", holder, JsonObject::Quote(holder)));
			camera.unitsKnown = false;
			return camera;
		}
		std::string error;
		void *filter = devices_->bind(index, error);
		if (!filter) {
			camera.details.push_back(
			    Detail("bindError", "capture filter", error, JsonObject::Quote(error)));
			return camera;
		}
		const KsSupport support = Probe(filter);
		VideoInputDevices::release(filter);
		if (support.unitFound)
			camera.units.push_back(
			    CameraUnit{support.unitNode, GuidText(ExtensionUnitPropertySet), true});
		const std::string interfaces =
		    std::string("IKsPropertySet ") + YesNo(support.propertySet) + ", IKsControl " +
		    YesNo(support.control) + ", IKsTopologyInfo " + YesNo(support.topology);
		camera.details.push_back(
		    Detail("kernelStreaming", "kernel streaming",
		           support.any() ? interfaces : NoKsMessage(camera.name),
		           JsonObject()
		               .add("propertySet", support.propertySet)
		               .add("control", support.control)
		               .add("topologyInfo", support.topology)
		               .text()));
		return camera;
	}

	std::shared_ptr<VideoInputDevices> devices_;
	std::vector<std::string> nodes_;
};

} // namespace

std::unique_ptr<CameraFinder> MakeCameraFinder()
{
	return std::make_unique<WindowsCameraFinder>();
}

} // namespace tevra::tool
