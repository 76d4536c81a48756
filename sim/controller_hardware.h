// A controller built to one profile: mask ROM, identity registers, GPIO straps and firmware.
#pragma once

#include "sim/controller_profiles.h"
#include "sim/firmware.h"
#include "sim/identity_registers.h"
#include "sim/mask_rom.h"

namespace tevra::sim {

class Camera;

class ControllerHardware
{
public:
	// Maps the blocks into the camera's register space and loads the firmware's settings;
	// the camera outlives this object.
	ControllerHardware(Camera &camera, const ControllerProfile &profile);
	~ControllerHardware();
	ControllerHardware(const ControllerHardware &) = delete;
	ControllerHardware &operator=(const ControllerHardware &) = delete;

	const ControllerProfile &profile() const { return profile_; }
	Firmware &firmware() { return firmware_; }
	MaskRom &rom() { return rom_; }

private:
	Camera &camera_;
	ControllerProfile profile_;
	MaskRom rom_;
	ChipIdRegisters chipId_;
	PartialRegister featureProbe_;
	Firmware firmware_;
};

} // namespace tevra::sim
