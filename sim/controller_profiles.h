// Simulated controllers, one per supported model and ROM revision, as plain data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tevra::sim {

struct ControllerProfile {
	std::string name; // model id, with a suffix where one model has several ROMs
	int row;          // the ControllerTable row this controller is built to be
	// The mask ROM's identification block: model id, ROM revision, two build bytes.
	uint16_t romIdAddress;
	std::array<uint8_t, 8> romIdBlock;
	uint8_t chipId;
	uint8_t chipIdSourceCleared; // what the ChipId register shows while its source bit is clear
	// Where the firmware keeps the flash-type code of the flash it was built for, and the code.
	uint16_t flashTypeRegister;
	uint8_t flashTypeCode;
	// Which GPIO pin drives the flash's WP# and how; the board wires WP# to pin 1.
	uint8_t writeProtectConfig;
	// The firmware programs with the opcodes in its registers, and only after the unlock key.
	bool opcodeRegisters;
	// Whether bits 4-6 of the feature probe register are built on this die.
	bool featureBitsStick;
	uint8_t pinsPulledHigh; // GPIO pins the board pulls high; the others are pulled low
};

// Every profile, in row order.
const std::vector<ControllerProfile> &ControllerProfiles();
const ControllerProfile &ControllerProfileForRow(int row);
// By name (any case) or by row number; null when there is none.
const ControllerProfile *FindControllerProfile(const std::string &nameOrRow);
// The controller of the default camera.
const ControllerProfile &DefaultControllerProfile();

// Where the firmware of a controller family keeps its write-protect configuration byte.
uint16_t WriteProtectConfigAddress(uint8_t chipId);

} // namespace tevra::sim
