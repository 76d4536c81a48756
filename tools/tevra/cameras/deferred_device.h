// The camera of one run, opened on first use: a command checks its arguments and its files
// before the camera is opened or sent anything.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/tevra/cameras/device.h"

namespace tevra::tool {

// Whether the camera answers a register read: one that is gone answers nothing.
bool CameraAnswers(Device &device);

class DeferredDevice : public Device
{
public:
	// `changes`: the command changes the camera, so the device must be able to keep it.
	DeferredDevice(GlobalOptions options, bool changes)
	    : options_(std::move(options)), changes_(changes)
	{
	}
	// The library's requests go through the metered camera: counted, and traced when asked.
	void *object() override { return metered().object(); }
	// The camera itself, behind its meter.
	Device &open() override { return metered().open(); }
	std::optional<uint64_t> requests() override { return metered().requests(); }
	std::optional<uint64_t> clockUs() override { return metered().clockUs(); }
	std::optional<std::string> fittedFlashPart() override
	{
		return metered().fittedFlashPart();
	}
	void prepareChanges() override { metered().prepareChanges(); }
	void close() override;
	void letGo() override { metered().letGo(); }
	void takeBack() override { metered().takeBack(); }
	std::FILE *traceStream() override { return metered().traceStream(); }
	std::vector<std::string> notes() const override
	{
		return device_ ? device_->notes() : std::vector<std::string>();
	}

	bool opened() const { return device_ != nullptr; }
	// Whether the opened camera still answers a register read; false when it was never opened.
	bool answers();

private:
	// The camera, opened on first use, wrapped in the meter of its requests.
	Device &metered();

	GlobalOptions options_;
	bool changes_;
	std::unique_ptr<Device> device_;
};

} // namespace tevra::tool
