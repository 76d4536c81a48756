// The tool's camera locks: one holder at a time, the holder's name for the message, and one
// lock file for every spelling of a kept file's path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/file_lock.h"
#include "tests/scratch_folder.h"
#include "tools/tevra/cameras/camera_lock.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tevra::test {
namespace {

namespace fs = std::filesystem;
using files::FileLock;

TEST(FileLockTest, OneHolderAtATimeNamedInTheLockFileUntilItLetsGo)
{
	ScratchFolder folder;
	const std::string path = (folder.path / "cam.state.lock").string();
	std::string why;
	files::FileLock first, second;
	ASSERT_EQ(first.tryTake(path, true, why), files::FileLock::Outcome::Taken) << why;
	first.describe("tevra (pid 1: flash write a.bin)");
	EXPECT_EQ(files::ReadLockHolder(path), "tevra (pid 1: flash write a.bin)");
	EXPECT_EQ(second.tryTake(path, true, why), files::FileLock::Outcome::Busy);
	EXPECT_FALSE(second.held());

	// A run that does not wait says whom it met; one that waits gives up when its time is up.
	tool::GlobalOptions options;
	options.quiet = true;
	std::string unavailable;
	const auto refusal = [&] {
		try {
			tool::TakeCameraLock(path, true, options, unavailable);
		} catch (const tool::DeviceError &error) {
			return std::string(error.what());
		}
		return std::string("a held lock was taken");
	};
	EXPECT_EQ(refusal(), "the camera is in use by another tevra (pid 1: flash write a.bin); "
	                     "--wait waits for it");
	options.waitSeconds = 1;
	EXPECT_EQ(
	    refusal(),
	    "the camera is still in use by another tevra (pid 1: flash write a.bin) after 1 s");

	first.release();
	EXPECT_EQ(files::ReadLockHolder(path), "");
	options.commandWords = "reg read 0x1000";
	files::FileLock taken = tool::TakeCameraLock(path, true, options, unavailable);
	EXPECT_TRUE(taken.held());
	EXPECT_NE(files::ReadLockHolder(path).find("tevra (pid "), std::string::npos);
	EXPECT_NE(files::ReadLockHolder(path).find(": reg read 0x1000)"), std::string::npos);

	// A file that cannot be opened is no lock, and says why.
	EXPECT_EQ(second.tryTake((folder.path / "missing" / "x.lock").string(), true, why),
	          files::FileLock::Outcome::Unavailable);
	EXPECT_FALSE(why.empty());
}

TEST(FileLockTest, EverySpellingOfAKeptFileHasOneLockFile)
{
	ScratchFolder folder;
	fs::create_directories(folder.path / "sub");
	const fs::path kept = folder.path / "cam.state";
	std::ofstream(kept) << "x";
	const std::string lock = files::LockFileBeside(kept.string());
	EXPECT_EQ(fs::path(lock).filename(), "cam.state.lock");
	EXPECT_EQ(files::LockFileBeside((folder.path / "sub" / ".." / "cam.state").string()), lock);
	EXPECT_EQ(files::LockFileBeside((folder.path / "." / "cam.state").string()), lock);
#if !defined(_WIN32)
	fs::create_symlink(kept, folder.path / "sub" / "link.state");
	EXPECT_EQ(files::LockFileBeside((folder.path / "sub" / "link.state").string()), lock);
#endif
	// A file not made yet has the lock file it will have.
	EXPECT_EQ(files::LockFileBeside((folder.path / "sub" / ".." / "new.state").string()),
	          files::LockFileBeside((folder.path / "new.state").string()));
}

#if !defined(_WIN32)
// A device node keeps no holder's line: the system names the process that holds its flock.
TEST(FileLockTest, TheSystemNamesTheHolderOfAFileThatKeepsNoLine)
{
	ScratchFolder folder;
	const std::string node = (folder.path / "node").string();
	std::ofstream(node) << "";
	EXPECT_EQ(files::SystemLockHolder(node), "");
	std::string why;
	files::FileLock lock;
	ASSERT_EQ(lock.tryTake(node, false, why), files::FileLock::Outcome::Taken) << why;
	const std::string holder = files::SystemLockHolder(node);
	EXPECT_EQ(holder.rfind("tevra_tests (pid " + std::to_string(getpid()) + ": ", 0), 0u)
	    << holder;
	lock.release();
	EXPECT_EQ(files::SystemLockHolder(node), "");
}
#endif

} // namespace
} // namespace tevra::test
