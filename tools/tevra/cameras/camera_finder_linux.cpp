// The Linux camera finder: sysfs cameras, their unit's lengths, opened through uvcvideo or USB.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "channel/command_selectors.h"
#include "channel/extension_unit.h"
#include "channel/extension_unit_channel.h"
#include "devices/linux/linux_camera.h"
#include "devices/linux/uvcvideo_transport.h"
#include "devices/uvc/camera_results.h"
#include "devices/uvc/uvc_constants.h"
#include "platform/sleep.h"
#include "tools/tevra/cameras/camera_finder.h"
#include "tools/tevra/cameras/camera_lock.h"
#include "tools/tevra/cli/json.h"

namespace tevra::tool {

namespace {

using linuxcam::SysfsCamera;

constexpr const char *ClassRoot = "/sys/class/video4linux";
constexpr const char *UdevRule = "70-tevra-camera.rules";

// The selector lengths each command path sends, and whether the path still works without it.
struct PathNeed {
	uint8_t selector;
	uint16_t length;
	bool optional; // the library falls back when this request fails
};
struct CommandPath {
	const char *key;
	const char *label;
	std::vector<PathNeed> needs;
};
const CommandPath CommandPaths[] = {
    {"register", "register", {{RegisterSelector, RegisterPayloadLength, false}}},
    {"i2c", "I2C", {{RegisterSelector, RegisterPayloadLength, false}}},
    {"spiFlash",
     "SPI flash",
     {{RegisterSelector, RegisterPayloadLength, false},
      {TransferSelector, MemoryTransferLength, true}}},
    {"firmwareFlash",
     "firmware flash",
     {{RegisterSelector, RegisterPayloadLength, false},
      {TransferSelector, FlashTransferLength, false},
      {RomBlockSelector, RomBlockPayloadLength, false}}},
};
const uint8_t ListedSelectors[] = {RegisterSelector, TransferSelector, RomBlockSelector};

const uvc::VcEntity *OurUnit(const SysfsCamera &camera)
{
	for (const uvc::VcEntity &entity : camera.control.entities)
		if (entity.kind == uvc::EntityKind::Extension &&
		    entity.guid == ExtensionUnitPropertySet)
			return &entity;
	return nullptr;
}

std::string GroupOf(const std::string &node)
{
	struct stat info {
	};
	if (stat(node.c_str(), &info) != 0)
		return "?";
	if (const group *entry = getgrgid(info.st_gid))
		return entry->gr_name;
	return std::to_string(info.st_gid);
}

// Asks the unit for each selector's length through uvcvideo: 0 where it has none.
void AddUnitLengths(const SysfsCamera &camera, const uvc::VcEntity &unit, CameraInfo &info)
{
	const int fd = open(camera.captureNode.c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		const std::string why = "unknown: cannot open " + camera.captureNode + " (" +
		                        std::strerror(errno) + ")";
		info.details.push_back({"unitLengths", "unit lengths", why, "null"});
		return;
	}
	linuxcam::UvcvideoTransport transport(fd, linuxcam::XuQueryOn(fd));
	uint16_t lengths[256] = {};
	std::string text, json;
	for (uint8_t selector : ListedSelectors) {
		uint8_t answer[2] = {};
		if (transport.request(uvc::GetLen, unit.id, selector, answer, sizeof(answer))
		        .result >= 0)
			lengths[selector] = uint16_t(answer[0] | answer[1] << 8);
		const std::string length =
		    lengths[selector] ? std::to_string(lengths[selector]) : "none";
		text += (text.empty() ? "" : ", ") + ("selector " + std::to_string(selector)) +
		        ": " + length;
		json += (json.empty() ? "" : ",") + ("\"" + std::to_string(selector)) +
		        "\":" + (lengths[selector] ? length : "null");
	}
	info.details.push_back({"unitLengths", "unit lengths", text, "{" + json + "}"});

	text.clear();
	json.clear();
	for (const CommandPath &path : CommandPaths) {
		std::string fit = "yes";
		for (const PathNeed &need : path.needs)
			if (lengths[need.selector] != need.length)
				fit = need.optional && fit == "yes" ? "partly" : "no";
		text += (text.empty() ? "" : ", ") + std::string(path.label) + " " + fit;
		json += (json.empty() ? "" : ",") + ("\"" + std::string(path.key)) + "\":\"" + fit +
		        "\"";
	}
	info.details.push_back({"uvcvideoPaths", "through uvcvideo",
	                        text + " (--transport usb carries any length)", "{" + json + "}"});
}

CameraInfo Describe(const SysfsCamera &camera)
{
	CameraInfo info;
	info.name = camera.name;
	info.vendorId = camera.vendorId;
	info.productId = camera.productId;
	info.serial = camera.serial;
	info.busPath = camera.busPath;
	info.node = camera.captureNode;
	for (const uvc::VcEntity &entity : camera.control.entities)
		if (entity.kind == uvc::EntityKind::Extension)
			info.units.push_back({entity.id, uvc::GuidText(entity.guid),
			                      entity.guid == ExtensionUnitPropertySet});
	const std::string usbNode = linuxcam::UsbNode(camera);
	info.details.push_back({"usbNode", "raw USB node", usbNode, JsonObject::Quote(usbNode)});
	// A camera that another run holds is not asked for its lengths: the requests would come
	// between that run's.
	const std::string holder = OtherHolder(usbNode, false, files::SystemLockHolder);
	if (!holder.empty())
		info.details.push_back({"inUse", "in use by", holder, JsonObject::Quote(holder)});
	else if (const uvc::VcEntity *unit = OurUnit(camera))
		AddUnitLengths(camera, *unit, info);
	return info;
}

// Ctrl-C (and a hang-up or kill) while a camera is open: every request fails at once, the job
// ends, and the camera is given back before the signal takes its usual course.
volatile std::sig_atomic_t Interrupted = 0;
const int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction PreviousActions[std::size(StopSignals)];

void OnStopSignal(int signal)
{
	Interrupted = signal;
}

// The library waits between polls whatever the camera answers; once the camera is gone no
// answer can come, so its waits end at once and the job ends with its first failure.
void CameraSleep(void *context, uint32_t milliseconds)
{
	const auto *camera = static_cast<const uvc::CameraObject *>(context);
	if (camera->gone() || Interrupted)
		return;
	std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

class LinuxCameraDevice : public Device
{
public:
	LinuxCameraDevice(files::FileLock lock, uvc::CameraObject *camera, std::string node)
	    : lock_(std::move(lock)), camera_(camera), node_(std::move(node))
	{
		struct sigaction action {
		};
		action.sa_handler = OnStopSignal;
		sigemptyset(&action.sa_mask);
		for (size_t i = 0; i < std::size(StopSignals); ++i) {
			sigaction(StopSignals[i], &action, &PreviousActions[i]);
			// A signal this process was told to ignore stays ignored.
			if (PreviousActions[i].sa_handler == SIG_IGN)
				sigaction(StopSignals[i], &PreviousActions[i], nullptr);
		}
		// The library's waits would go on for every failed request: end the job at the
		// first.
		camera_->setStopFlag(&Interrupted, [this] { stopNow(); });
		SetSleepHook(CameraSleep, camera_);
	}
	~LinuxCameraDevice() override { release(); }

	void *object() override { return camera_ ? camera_->deviceObject() : nullptr; }

	void close() override
	{
		if (!camera_)
			return;
		notes_ = describeJob();
		release();
		if (Interrupted) {
			for (const std::string &note : notes_)
				std::fprintf(stderr, "tevra: %s\n", note.c_str());
			std::fprintf(stderr, "tevra: interrupted; the camera was let go\n");
			std::raise(Interrupted);
		}
	}
	std::vector<std::string> notes() const override { return notes_; }

private:
	// Gives the camera back, then lets the signal take its course.
	void stopNow()
	{
		for (const std::string &note : describeJob())
			std::fprintf(stderr, "tevra: %s\n", note.c_str());
		camera_->transport().release();
		std::fprintf(stderr, "tevra: interrupted; the camera was let go\n");
		for (size_t i = 0; i < std::size(StopSignals); ++i)
			sigaction(StopSignals[i], &PreviousActions[i], nullptr);
		std::raise(Interrupted);
	}

	void release()
	{
		if (!camera_)
			return;
		SetSleepHook(nullptr, nullptr);
		camera_->Release(); // raw USB gives the interface back to uvcvideo here
		camera_ = nullptr;
		for (size_t i = 0; i < std::size(StopSignals); ++i)
			sigaction(StopSignals[i], &PreviousActions[i], nullptr);
	}

	std::vector<std::string> describeJob() const
	{
		std::vector<std::string> lines;
		const std::string transport = camera_->transport().name();
		for (const uvc::RequestMisfit &misfit : camera_->misfits()) {
			std::string line = std::to_string(misfit.count) + " request" +
			                   (misfit.count == 1 ? "" : "s") + " of " +
			                   std::to_string(misfit.length) + " bytes on selector " +
			                   std::to_string(misfit.selector) +
			                   " did not fit through " + transport + ", ";
			line += misfit.allowedLength
			            ? "which moves " + std::to_string(misfit.allowedLength) +
			                  " bytes on it"
			            : "which does not offer that selector";
			lines.push_back(line + "; --transport usb carries any length");
		}
		if (const unsigned silent = camera_->timeouts())
			lines.push_back(std::to_string(silent) + " request" +
			                (silent == 1 ? "" : "s") +
			                " got no answer within the driver's time-out");
		if (camera_->gone())
			lines.push_back(
			    "the camera went away after " +
			    std::to_string(camera_->requestsSent()) + " requests" +
			    (camera_->goneError()
			         ? std::string(" (") + std::strerror(camera_->goneError()) + ")"
			         : "") +
			    "; every later request failed at once");
		if (!lines.empty())
			lines.push_back("the requests went through " + transport + " to " + node_);
		return lines;
	}

	files::FileLock lock_; // first: let go after the camera
	uvc::CameraObject *camera_;
	std::string node_;
	std::vector<std::string> notes_;
};

// One physical camera at a time, whichever transport reaches it: the lock is a flock on its
// raw USB node, which uvcvideo and libusb users alike can open (read-only) and which goes
// away with the device. A node this user cannot open leaves the run unlocked, with a note.
files::FileLock LockCamera(const SysfsCamera &camera, const GlobalOptions &options)
{
	const std::string node = linuxcam::UsbNode(camera);
	std::string unavailable;
	files::FileLock lock =
	    TakeCameraLock(node, false, options, unavailable, files::SystemLockHolder);
	if (!lock.held() && !options.quiet)
		std::fprintf(stderr,
		             "tevra: note: the camera is not locked against other runs: cannot "
		             "open %s (%s)\n",
		             node.c_str(), unavailable.c_str());
	return lock;
}

std::string OpenFailure(const linuxcam::OpenedCamera &opened, bool usb)
{
	std::string message = opened.error;
	if (opened.result != uvc::CAMERA_E_ACCESS_DENIED || opened.failedNode.empty())
		return message;
	message +=
	    "; " + opened.failedNode + " belongs to group '" + GroupOf(opened.failedNode) + "': ";
	if (usb)
		return message + "install the udev rule " + UdevRule +
		       " that lets the 'video' group reach cameras over raw USB (see the README), "
		       "then plug the camera in again";
	return message + "add yourself to the 'video' group (sudo usermod -aG video $USER, then "
	                 "log in again)";
}

class LinuxCameraFinder : public CameraFinder
{
public:
	std::vector<CameraInfo> list() override
	{
		cameras_ = linuxcam::EnumerateCameras().cameras;
		std::vector<CameraInfo> infos;
		for (const SysfsCamera &camera : cameras_)
			infos.push_back(Describe(camera));
		return infos;
	}
	std::string searched() const override
	{
		return std::string(ClassRoot) +
		       " for USB video-class cameras with an extension unit";
	}
	std::unique_ptr<Device> open(const CameraInfo &info, const GlobalOptions &options) override
	{
		const SysfsCamera *camera = nullptr;
		for (const SysfsCamera &each : cameras_)
			if (each.captureNode == info.node)
				camera = &each;
		if (!camera)
			throw DeviceError("the camera at " + info.node + " went away");
		files::FileLock lock = LockCamera(*camera, options);
		const bool usb = options.transport == TransportUsb;
		const linuxcam::OpenedCamera opened = linuxcam::OpenLinuxCamera(
		    *camera, usb ? linuxcam::Transport::Usb : linuxcam::Transport::Uvcvideo);
		if (!opened.camera)
			throw DeviceError(OpenFailure(opened, usb));
		return std::make_unique<LinuxCameraDevice>(std::move(lock), opened.camera,
		                                           usb ? linuxcam::UsbNode(*camera)
		                                               : camera->captureNode);
	}

private:
	std::vector<SysfsCamera> cameras_;
};

} // namespace

std::unique_ptr<CameraFinder> MakeCameraFinder()
{
	return std::make_unique<LinuxCameraFinder>();
}

} // namespace tevra::tool
