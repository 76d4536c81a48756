// FileLock: an exclusive OS lock on a file that dies with its process (flock on Linux, LockFileEx
// on Windows), and the line in a lock file that names its holder.
#pragma once

#include <string>

namespace tevra::files {

class FileLock
{
public:
	enum class Outcome { Taken, Busy, Unavailable };

	FileLock() = default;
	~FileLock() { release(); }
	FileLock(FileLock &&other) noexcept;
	FileLock &operator=(FileLock &&other) noexcept;
	FileLock(const FileLock &) = delete;
	FileLock &operator=(const FileLock &) = delete;

	// One try, never waiting. `create`: a lock file, made when missing (read-only where it
	// exists but this user may not write it); else an existing file, such as a device node,
	// opened read-only. Unavailable, with the reason in `why`, when it cannot be opened.
	Outcome tryTake(const std::string &path, bool create, std::string &why);
	// Writes the holder's line into the lock file, for the message another process shows.
	void describe(const std::string &holder);
	// Empties the holder's line and lets the lock go; nothing when none is held.
	void release();
	bool held() const;

private:
#if defined(_WIN32)
	void *handle_ = nullptr;
#else
	int fd_ = -1;
#endif
	bool writable_ = false;
};

// The holder's line that a lock file keeps; empty when it has none or cannot be read.
std::string ReadLockHolder(const std::string &path);
// The holder of a lock on a file that keeps no line (a device node), as the system knows it:
// "PROGRAM (pid N: ARGUMENTS)" from /proc/locks and the process's command line on Linux;
// empty where the system does not say.
std::string SystemLockHolder(const std::string &path);

// The lock file of a file that a camera is kept in: `<file>.lock` beside the file that any
// chain of links and any spelling of the path ends at. The kept file itself is replaced by
// rename at every save, so a lock on it would be lost with its old inode.
std::string LockFileBeside(const std::string &file);

// "PROGRAM (pid N: WORDS)", or "PROGRAM (pid N)" without words: this process's holder's line.
std::string HolderLine(const std::string &program, const std::string &words);
// The file name of this process's program, as a holder's line gives it ("abi_host.exe").
std::string ThisProgramName();

} // namespace tevra::files
