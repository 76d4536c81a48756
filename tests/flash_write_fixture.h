// Test fixture: a camera of one controller profile with one flash part, for the flash exports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "channel/command_selectors.h"
#include "controller/controller_identification.h"
#include "sim/controller_profiles.h"
#include "tests/profile_board_fixture.h"
#include "tevra/tevra.h"

namespace tevra::test {

class FlashWriteTest : public ProfileBoardTest
{
protected:
	// The part on a camera of this profile, WP# on `writeProtectPin`. With `afterFirmwareCall`
	// the library holds what a firmware-assisted call leaves: the command node found and
	// the profile's row matched; without, both are still 0.
	sim::SpiFlash &build(const sim::ControllerProfile &profile, const std::string &partName,
	                     bool afterFirmwareCall = true, unsigned writeProtectPin = 1)
	{
		fit(profile);
		ResetLibraryState();
		const parts::FlashPart *part = sim::FindFlashPart(partName);
		if (!part)
			ADD_FAILURE() << "no catalog part " << partName;
		return fitPart(part ? *part : sim::DefaultFlashPart(), afterFirmwareCall,
		               writeProtectPin);
	}
	sim::SpiFlash &fitPart(const parts::FlashPart &part, bool afterFirmwareCall = true,
	                       unsigned writeProtectPin = 1)
	{
		if (afterFirmwareCall) {
			EXPECT_EQ(FindCommandNode(device()), 1);
			MatchedControllerRow = board_->controller()->profile().row;
		}
		sim::SpiFlash &fitted = board_->fitFlash(part, writeProtectPin);
		camera().trace().clear();
		return fitted;
	}
	// A TA100 camera (row 0) after a firmware-assisted call, with this part.
	sim::SpiFlash &build(const std::string &partName)
	{
		return build(sim::ControllerProfileForRow(0), partName);
	}

	sim::SpiFlash &flash() { return *board_->flash(); }

	std::vector<uint8_t> readBack(int32_t address, int32_t count)
	{
		std::vector<uint8_t> out(size_t(count > 0 ? count : 0), 0xEE);
		EXPECT_EQ(TevraSFRead(address, out.data(), count, device()), 0);
		return out;
	}

	// Commands the flash received from the first one with this opcode on.
	std::vector<sim::FlashCommand> commandsFrom(uint8_t opcode) const
	{
		const auto &all = board_->flash()->commands();
		for (size_t i = 0; i < all.size(); ++i)
			if (!all[i].bytes.empty() && all[i].bytes[0] == opcode)
				return {all.begin() + long(i), all.end()};
		return {};
	}
	static std::vector<uint8_t> Opcodes(const std::vector<sim::FlashCommand> &commands)
	{
		std::vector<uint8_t> out;
		for (const sim::FlashCommand &command : commands)
			out.push_back(command.bytes.empty() ? 0 : command.bytes[0]);
		return out;
	}
	static bool AnyIgnored(const std::vector<sim::FlashCommand> &commands)
	{
		for (const sim::FlashCommand &command : commands)
			if (command.ignored)
				return true;
		return false;
	}
};

// Bytes that differ from their neighbours and from an erased flash, in every bit position.
inline std::vector<uint8_t> Pattern(size_t length, uint32_t seed)
{
	std::vector<uint8_t> out(length);
	for (uint8_t &byte : out) {
		seed = seed * 1103515245u + 12345u;
		byte = uint8_t(seed >> 16);
	}
	return out;
}

} // namespace tevra::test
