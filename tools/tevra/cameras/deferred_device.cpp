// DeferredDevice: Device::Open on first use, and the one probe that tells a camera that is gone.
#include "tools/tevra/cameras/deferred_device.h"

#include "controller/controller_registers.h"
#include "tools/tevra/cameras/camera_files.h"
#include "tools/tevra/cameras/request_meter.h"
#include "tevra/tevra.h"

namespace tevra::tool {

Device &DeferredDevice::metered()
{
	if (!device_) {
		CheckFiles(options_, {});
		// The requests are counted, and traced, on their way to any camera.
		GlobalOptions camera = options_;
		camera.trace.clear();
		device_ = MeterRequests(Device::Open(camera), options_);
		if (changes_)
			device_->prepareChanges();
	}
	return *device_;
}

void DeferredDevice::close()
{
	if (device_)
		device_->close();
}

bool DeferredDevice::answers()
{
	return device_ && CameraAnswers(*device_);
}

bool CameraAnswers(Device &device)
{
	uint8_t value = 0;
	return TevraBufferRead(ChipIdRegister, &value, device.object()) != 0;
}

} // namespace tevra::tool
