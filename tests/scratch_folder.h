// ScratchFolder: a folder of one test's own under the system's temporary folder, made empty
// at the start and removed at the end; its name holds the process id, so that builds whose
// tests run at once never share one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tevra::test {

struct ScratchFolder {
	ScratchFolder()
	{
#if defined(_WIN32)
		const int pid = _getpid();
#else
		const int pid = int(getpid());
#endif
		path = std::filesystem::temp_directory_path() /
		       ("tevra-" + std::to_string(pid) + "-" +
		        ::testing::UnitTest::GetInstance()->current_test_info()->name());
		std::filesystem::remove_all(path);
		std::filesystem::create_directories(path);
	}
	~ScratchFolder()
	{
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
	ScratchFolder(const ScratchFolder &) = delete;
	ScratchFolder &operator=(const ScratchFolder &) = delete;
	std::filesystem::path path;
};

} // namespace tevra::test
