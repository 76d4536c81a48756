// FileLock: flock on Linux, LockFileEx on Windows; the holder's line kept in the lock file.
#include "files/file_lock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "files/file_names.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace tevra::files {

namespace fs = std::filesystem;

namespace {

constexpr const char *LockSuffix = ".lock";
// A holder's line longer than this is cut: it names a command, not a whole script.
constexpr size_t HolderLineLimit = 512;

std::string HolderText(const std::string &program, unsigned long pid, const std::string &words)
{
	const std::string line =
	    program + " (pid " + std::to_string(pid) + (words.empty() ? "" : ": " + words) + ")";
	return line.substr(0, HolderLineLimit);
}

} // namespace

FileLock::FileLock(FileLock &&other) noexcept
{
	*this = std::move(other);
}

FileLock &FileLock::operator=(FileLock &&other) noexcept
{
	if (this != &other) {
		release();
#if defined(_WIN32)
		std::swap(handle_, other.handle_);
#else
		std::swap(fd_, other.fd_);
#endif
		writable_ = other.writable_;
	}
	return *this;
}

#if defined(_WIN32)

namespace {

// The byte that is locked lies far past any holder's line, since a locked range cannot be
// read by other processes on Windows, and they read the line.
constexpr DWORD LockedByteLow = 0xFFFFFFFE;
constexpr DWORD LockedByteHigh = 0;
constexpr DWORD LockedLength = 1;

OVERLAPPED LockedByte()
{
	OVERLAPPED at{};
	at.Offset = LockedByteLow;
	at.OffsetHigh = LockedByteHigh;
	return at;
}

std::string WindowsReason(DWORD error)
{
	return std::system_category().message(int(error));
}

HANDLE OpenShared(const std::string &path, DWORD access, DWORD disposition)
{
	return CreateFileW(FilePath(path).c_str(), access,
	                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
	                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

FileLock::Outcome FileLock::tryTake(const std::string &path, bool create, std::string &why)
{
	release();
	HANDLE handle = INVALID_HANDLE_VALUE;
	writable_ = create;
	if (create)
		handle = OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
	if (handle == INVALID_HANDLE_VALUE) {
		writable_ = false;
		handle = OpenShared(path, GENERIC_READ, OPEN_EXISTING);
	}
	if (handle == INVALID_HANDLE_VALUE) {
		why = WindowsReason(GetLastError());
		return Outcome::Unavailable;
	}
	OVERLAPPED at = LockedByte();
	if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
	                LockedLength, 0, &at)) {
		const DWORD error = GetLastError();
		CloseHandle(handle);
		if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
			return Outcome::Busy;
		why = WindowsReason(error);
		return Outcome::Unavailable;
	}
	handle_ = handle;
	return Outcome::Taken;
}

void FileLock::describe(const std::string &holder)
{
	if (!handle_ || !writable_)
		return;
	const std::string line = holder + "\n";
	DWORD written = 0;
	SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
	SetEndOfFile(handle_);
	WriteFile(handle_, line.data(), DWORD(line.size()), &written, nullptr);
	FlushFileBuffers(handle_);
}

void FileLock::release()
{
	if (!handle_)
		return;
	if (writable_) {
		SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
		SetEndOfFile(handle_);
	}
	OVERLAPPED at = LockedByte();
	UnlockFileEx(handle_, 0, LockedLength, 0, &at);
	CloseHandle(handle_);
	handle_ = nullptr;
}

bool FileLock::held() const
{
	return handle_ != nullptr;
}

std::string ReadLockHolder(const std::string &path)
{
	HANDLE handle = OpenShared(path, GENERIC_READ, OPEN_EXISTING);
	if (handle == INVALID_HANDLE_VALUE)
		return "";
	char text[HolderLineLimit + 1];
	DWORD got = 0;
	if (!ReadFile(handle, text, DWORD(sizeof(text)), &got, nullptr))
		got = 0;
	CloseHandle(handle);
	std::string line(text, got);
	return line.substr(0, line.find_first_of("\r\n"));
}

std::string SystemLockHolder(const std::string &)
{
	return "";
}

std::string ThisProgramName()
{
	wchar_t program[MAX_PATH];
	const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
	if (length == 0 || length == MAX_PATH)
		return "program";
	return PathText(fs::path(std::wstring(program, length)).filename());
}

#else

FileLock::Outcome FileLock::tryTake(const std::string &path, bool create, std::string &why)
{
	release();
	int fd = -1;
	writable_ = create;
	// A lock file that other users share takes their holder's lines too.
	constexpr mode_t SharedMode = 0666;
	if (create)
		fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, SharedMode);
	if (fd < 0) {
		writable_ = false;
		fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_NOFOLLOW : 0));
	}
	if (fd < 0) {
		why = std::strerror(errno);
		return Outcome::Unavailable;
	}
	if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		const int error = errno;
		close(fd);
		if (error == EWOULDBLOCK)
			return Outcome::Busy;
		why = std::strerror(error);
		return Outcome::Unavailable;
	}
	fd_ = fd;
	return Outcome::Taken;
}

void FileLock::describe(const std::string &holder)
{
	if (fd_ < 0 || !writable_)
		return;
	// The line only names the holder in another process's message; the lock is the flock.
	const std::string line = holder + "\n";
	if (ftruncate(fd_, 0) == 0) {
		const ssize_t written = pwrite(fd_, line.data(), line.size(), 0);
		(void)written;
	}
}

void FileLock::release()
{
	if (fd_ < 0)
		return;
	if (writable_) {
		const int emptied = ftruncate(fd_, 0);
		(void)emptied;
	}
	close(fd_); // the flock goes with the last descriptor of this open file
	fd_ = -1;
}

bool FileLock::held() const
{
	return fd_ >= 0;
}

std::string ReadLockHolder(const std::string &path)
{
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return "";
	char text[HolderLineLimit + 1];
	const ssize_t got = read(fd, text, sizeof(text));
	close(fd);
	std::string line(text, got > 0 ? size_t(got) : 0);
	return line.substr(0, line.find_first_of("\r\n"));
}

namespace {

constexpr const char *ProcLocks = "/proc/locks";

// The pid of the process whose flock /proc/locks shows on the file, or 0. A line reads
// "1: FLOCK  ADVISORY  WRITE 1234 00:05:567 0 EOF" (device numbers in hex, then the inode);
// a process waiting for the lock has a line of its own that starts "1: ->".
unsigned long FlockHolder(const struct stat &file)
{
	std::ifstream locks(ProcLocks);
	std::string line;
	while (std::getline(locks, line)) {
		std::istringstream words(line);
		std::string id, kind, advisory, access, where;
		unsigned long pid = 0;
		words >> id >> kind >> advisory >> access >> pid >> where;
		unsigned major = 0, minor = 0;
		unsigned long long inode = 0;
		if (kind != "FLOCK" ||
		    std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3)
			continue;
		if (inode == file.st_ino && major == major(file.st_dev) &&
		    minor == minor(file.st_dev))
			return pid;
	}
	return 0;
}

std::string ProcText(unsigned long pid, const char *what)
{
	std::ifstream file("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

} // namespace

std::string SystemLockHolder(const std::string &path)
{
	struct stat file {
	};
	if (stat(path.c_str(), &file) != 0)
		return "";
	const unsigned long pid = FlockHolder(file);
	if (!pid)
		return "";
	std::string program = ProcText(pid, "comm");
	program = program.substr(0, program.find('\n'));
	// The command line's words are NUL-separated; the first is the program.
	const std::string line = ProcText(pid, "cmdline");
	std::string words;
	for (size_t at = line.find('\0'); at != std::string::npos && at + 1 < line.size();) {
		const size_t end = line.find('\0', at + 1);
		if (!words.empty())
			words += ' ';
		words += line.substr(at + 1, end - at - 1);
		at = end;
	}
	return HolderText(program.empty() ? "program" : program, pid, words);
}

std::string ThisProgramName()
{
	std::string name = ProcText(static_cast<unsigned long>(getpid()), "comm");
	name = name.substr(0, name.find('\n'));
	return name.empty() ? "program" : name;
}

#endif

std::string LockFileBeside(const std::string &file)
{
	std::error_code error;
	fs::path resolved = fs::weakly_canonical(FilePath(file), error);
	if (error)
		resolved = fs::absolute(FilePath(file), error);
	return PathText(resolved) + LockSuffix;
}

std::string HolderLine(const std::string &program, const std::string &words)
{
#if defined(_WIN32)
	const unsigned long pid = GetCurrentProcessId();
#else
	const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
	return HolderText(program, pid, words);
}

} // namespace tevra::files
