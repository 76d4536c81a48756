// Test fixture: a fresh simulated camera on a virtual clock, and the library's state reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/camera.h"
#include "tests/library_state.h"

namespace tevra::test {

class CameraTest : public ::testing::Test
{
protected:
	CameraTest()
	{
		ResetLibraryState();
		camera.trace().record(true);
	}
	~CameraTest() override
	{
		// Every call returns what it borrowed, whatever path it took.
		EXPECT_EQ(camera.outstandingReferences(), 0);
	}

	void *device() { return camera.device(); }
	// The extension-unit requests so far, in order.
	std::vector<sim::Call> unitRequests() const
	{
		return camera.trace().callsOf(sim::CallKind::KsProperty);
	}
	// A driver that serves neither of its register property sets.
	void refuseDriver()
	{
		camera.config().primary = {sim::ServiceMode::Refuse, E_FAIL};
		camera.config().secondary = {sim::ServiceMode::Refuse, HRESULT_ERROR_SET_NOT_FOUND};
	}

	sim::Camera camera;
	sim::ScopedVirtualSleep virtualSleep{camera.clock()};
};

// Little-endian 32-bit field of a recorded payload.
inline uint32_t Field32(const std::vector<uint8_t> &bytes, size_t offset)
{
	return uint32_t(bytes.at(offset)) | uint32_t(bytes.at(offset + 1)) << 8 |
	       uint32_t(bytes.at(offset + 2)) << 16 | uint32_t(bytes.at(offset + 3)) << 24;
}

} // namespace tevra::test
