// The cameras of the video input category, found through the system device enumerator the way
// capture programs find them, and bound to their capture filters. No Windows header comes in
// here, so that callers may include the library's own COM declarations beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tevra::windows {

struct VideoInputDevice {
	std::string name;        // FriendlyName
	std::string description; // Description, where the driver gives one
	std::string devicePath;  // DevicePath, where the device has one
	std::string displayName; // the moniker's display name: an id when there is no path
	bool hasUsbIds = false;  // the device path carries vid_XXXX&pid_XXXX
	uint16_t vendorId = 0;
	uint16_t productId = 0;
	std::string serial; // the serial number the device path carries, where it carries one
};

// COM on the calling thread and the monikers of one enumeration, for as long as it lives.
class VideoInputDevices
{
public:
	VideoInputDevices();
	~VideoInputDevices();
	VideoInputDevices(const VideoInputDevices &) = delete;
	VideoInputDevices &operator=(const VideoInputDevices &) = delete;

	// Every device of the category, empty when it has none. Throws std::runtime_error
	// naming the step and the HRESULT when the enumerator fails.
	const std::vector<VideoInputDevice> &list();
	// The capture filter of device `index` of the last list(): its IBaseFilter, as the
	// COM object the library's calls take. Null and a message with the HRESULT on failure.
	void *bind(size_t index, std::string &error);
	// Releases what bind() returned.
	static void release(void *filter);

private:
	struct Monikers;
	std::unique_ptr<Monikers> monikers_;
	std::vector<VideoInputDevice> devices_;
	bool comStarted_ = false;
};

// The vid_XXXX and pid_XXXX of a device path, in any case; false when it has not both.
bool ParseUsbIds(const std::string &devicePath, uint16_t *vendorId, uint16_t *productId);

// The serial number in a USB device path, \\?\usb#vid_XXXX&pid_XXXX#SERIAL#{class}; empty where
// the path has none: an interface of a composite device (&mi_NN) or an instance id that
// Windows made up for a device without a serial, which holds '&'.
std::string SerialInPath(const std::string &devicePath);

// "0x80040154" for the messages that carry an HRESULT.
std::string HresultText(long result);

} // namespace tevra::windows
