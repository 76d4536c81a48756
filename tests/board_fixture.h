// Test fixture: a fresh simulated board (camera, SPI engine, flash) on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include "sim/board.h"
#include "tests/library_state.h"

namespace tevra::test {

class BoardTest : public ::testing::Test
{
protected:
	BoardTest()
	{
		ResetLibraryState();
		board.record(true);
	}
	~BoardTest() override
	{
		// Every call returns what it borrowed, whatever path it took.
		EXPECT_EQ(camera().outstandingReferences(), 0);
	}

	void *device() { return board.device(); }
	sim::Camera &camera() { return board.camera(); }
	// The named catalog part, fitted erased; the test fails at once when there is none.
	sim::SpiFlash &fit(const std::string &partName)
	{
		const parts::FlashPart *part = sim::FindFlashPart(partName);
		if (!part)
			ADD_FAILURE() << "no catalog part " << partName;
		return board.fitFlash(part ? *part : sim::DefaultFlashPart());
	}

	sim::Board board;
	sim::ScopedVirtualSleep virtualSleep{board.camera().clock()};
};

} // namespace tevra::test
