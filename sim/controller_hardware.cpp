// ControllerHardware: what a profile says, fitted onto a camera.
#include "sim/controller_hardware.h"

#include "sim/camera.h"
#include "sim/identity_registers.h"

namespace tevra::sim {

ControllerHardware::ControllerHardware(Camera &camera, const ControllerProfile &profile)
    : camera_(camera), profile_(profile), chipId_(profile.chipId, profile.chipIdSourceCleared),
      // Bits 4-6 of the feature probe register exist only on the die that has them.
      featureProbe_(profile.featureBitsStick ? 0xFF : uint8_t(~FeatureProbeBits)),
      firmware_(camera, FirmwareOptions{profile.opcodeRegisters})
{
	RegisterSpace &space = camera_.registers();
	space.attach(MaskRomFirst, MaskRomLast, &rom_);
	space.attach(ChipIdSourceRegister, ChipIdSourceRegister, &chipId_);
	space.attach(ChipIdRegister, ChipIdRegister, &chipId_);
	space.attach(FeatureProbeRegister, FeatureProbeRegister, &featureProbe_);

	rom_.burn(profile.romIdAddress, profile.romIdBlock.data(), profile.romIdBlock.size());
	// The firmware's settings: in ROM above 0x8000, set up in RAM at boot below it.
	uint16_t configAddress = WriteProtectConfigAddress(profile.chipId);
	if (configAddress >= MaskRomFirst)
		rom_.burn(configAddress, &profile.writeProtectConfig, 1);
	else
		space.poke(configAddress, profile.writeProtectConfig);
	space.poke(profile.flashTypeRegister, profile.flashTypeCode);

	for (unsigned pin = 0; pin < GpioPinCount; ++pin)
		camera_.gpio().setBoardLevel(pin, (profile.pinsPulledHigh >> pin) & 1);
}

ControllerHardware::~ControllerHardware()
{
	camera_.registers().detach(&rom_);
	camera_.registers().detach(&chipId_);
	camera_.registers().detach(&featureProbe_);
}

} // namespace tevra::sim
