// Test fixture: a board with a controller built to a profile, on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "tests/library_state.h"

namespace tevra::test {

class ProfileBoardTest : public ::testing::Test
{
protected:
	ProfileBoardTest() { ResetLibraryState(); }
	~ProfileBoardTest() override
	{
		if (board_) {
			EXPECT_EQ(camera().outstandingReferences(), 0);
		}
	}

	void fit(const sim::ControllerProfile &profile)
	{
		sleep_.reset();
		board_ = sim::MakeBoard(profile);
		board_->record(true);
		sleep_ = std::make_unique<sim::ScopedVirtualSleep>(board_->camera().clock());
	}

	sim::Camera &camera() { return board_->camera(); }
	void *device() { return board_->device(); }
	sim::Firmware &firmware() { return board_->controller()->firmware(); }

	// Register accesses the library made through the extension unit, as "W 1006=20" lines.
	std::vector<std::string> hostRegisterLog() const
	{
		return board_->camera().trace().registerLog(sim::RegisterPath::ExtensionUnit);
	}

	std::unique_ptr<sim::Board> board_;
	std::unique_ptr<sim::ScopedVirtualSleep> sleep_;
};

} // namespace tevra::test
