// The COM server's camera and its state file: the first request takes the file's lock and what
// another process saved since the bind; while another holds the file, requests are refused.
#include <gtest/gtest.h>

#include <string>

#include "files/file_lock.h"
#include "platform/com_interfaces.h"
#include "platform/ks_guids.h"
#include "sim/simcam/simulated_camera.h"
#include "tests/scratch_folder.h"
#include "tevra/tevra.h"

namespace tevra::test {
namespace {

using simcam::SimulatedCamera;

constexpr uint32_t PlainRegister = 0x2345;

// The camera's IKsPropertySet, as a host gets it from the filter; released at the end.
struct CameraObject {
	explicit CameraObject(SimulatedCamera &camera)
	{
		EXPECT_EQ(camera.queryKsInterface(&IID_IKsPropertySet, &object), 0);
	}
	~CameraObject()
	{
		if (object)
			static_cast<IUnknown *>(object)->Release();
	}
	void *object = nullptr;
};

bool WriteRegister(SimulatedCamera &camera, uint8_t value)
{
	CameraObject host(camera);
	return TevraBufferWrite(PlainRegister, &value, host.object) != 0;
}

// The register's value, or -1 when the camera refused.
int ReadRegister(SimulatedCamera &camera)
{
	CameraObject host(camera);
	uint8_t value = 0;
	return TevraBufferRead(PlainRegister, &value, host.object) ? value : -1;
}

TEST(SimCamStateFile, TheFirstRequestTakesTheFileAndWhatWasSavedSinceTheBind)
{
	ScratchFolder folder;
	const std::string state = (folder.path / "cam.state").string();
	std::string error;

	auto first = std::make_unique<SimulatedCamera>();
	ASSERT_TRUE(first->useStateFile(state, error)) << error;
	ASSERT_TRUE(WriteRegister(*first, 0x11));
	ASSERT_TRUE(first->save(error)) << error;

	// Bound now, asked later: meanwhile the first camera, which holds the file, writes again.
	auto second = std::make_unique<SimulatedCamera>();
	ASSERT_TRUE(second->useStateFile(state, error)) << error;
	EXPECT_EQ(ReadRegister(*second), -1);
	EXPECT_NE(files::ReadLockHolder(state + ".lock").find("through tevra_simcam.dll"),
	          std::string::npos);
	ASSERT_TRUE(WriteRegister(*first, 0x22));
	ASSERT_TRUE(first->save(error)) << error;
	first.reset();

	// The file is free: the second takes it, with the first's last write.
	EXPECT_EQ(ReadRegister(*second), 0x22);
	std::string why;
	files::FileLock other;
	EXPECT_EQ(other.tryTake(state + ".lock", true, why), files::FileLock::Outcome::Busy);
	second.reset();
}

} // namespace
} // namespace tevra::test
