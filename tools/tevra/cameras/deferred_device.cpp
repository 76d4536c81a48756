// DeferredDevice: Device::Open on first use, and the one probe that tells a camera that is gone.
#include "tools/tevra/cameras/deferred_device.h"

#include "controller/controller_registers.h"
#include "tools/tevra/cameras/camera_files.h"
#include "tevra/tevra.h"

namespace tevra::tool {

Device &DeferredDevice::open()
{
	if (!device_) {
		CheckFiles(options_, {});
		device_ = Device::Open(options_);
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
