// ReplaceFile: a file written aside and moved over the old one, its mode kept, and the checks
// that tell beforehand whether a file could be replaced so.
#include "files/replace_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "files/file_names.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tevra::files {

namespace fs = std::filesystem;

namespace {

std::string Reason(const std::error_code &error)
{
	return error.message();
}

// Asks the system to put the file's bytes on the disk now.
bool SyncToDisk(FILE *file)
{
#if defined(_WIN32)
	return _commit(_fileno(file)) == 0;
#else
	return fsync(fileno(file)) == 0;
#endif
}

} // namespace

std::string ErrnoReason(int cause)
{
	return cause ? std::strerror(cause) : "unknown error";
}

fs::path FolderOf(const std::string &path)
{
	fs::path folder = FilePath(path).parent_path();
	return folder.empty() ? fs::path(".") : folder;
}

std::string FreePartialName(const std::string &path)
{
	std::string name = path + PartialSuffix;
	std::error_code error;
	for (int n = 1; fs::exists(fs::symlink_status(FilePath(name), error)); ++n)
		name = path + PartialSuffix + std::to_string(n);
	return name;
}

std::string WriteAll(FILE *file, const uint8_t *data, size_t size, bool close)
{
	errno = 0;
	bool ok = std::fwrite(data, 1, size, file) == size;
	ok = std::fflush(file) == 0 && ok;
	int cause = errno;
	if (close)
		ok = std::fclose(file) == 0 && ok;
	if (!cause)
		cause = errno;
	return ok ? "" : ErrnoReason(cause);
}

std::string ReplaceFileBytes(const std::string &target, const uint8_t *data, size_t size)
{
	const std::string partial = FreePartialName(target);
	FILE *file = OpenFile(partial, "wb");
	if (!file)
		return ErrnoReason(errno);
	std::string why = WriteAll(file, data, size, false);
	// The new bytes reach the disk before the rename makes them the file, so that a crash in
	// between leaves the old file rather than an empty one.
	if (why.empty() && !SyncToDisk(file))
		why = ErrnoReason(errno);
	if (std::fclose(file) != 0 && why.empty())
		why = ErrnoReason(errno);
	std::error_code error;
	fs::file_status old = fs::status(FilePath(target), error);
	if (why.empty() && fs::is_regular_file(old))
		fs::permissions(FilePath(partial), old.permissions(), error);
	if (why.empty())
		fs::rename(FilePath(partial), FilePath(target), error);
	if (why.empty() && error)
		why = Reason(error);
	if (!why.empty())
		fs::remove(FilePath(partial), error);
	return why;
}

std::string WhyNotReplaceable(const std::string &path)
{
	const std::string target = LinkTarget(path);
	std::error_code error;
	fs::file_status status = fs::status(FilePath(target), error);
	if (fs::exists(status)) {
		if (!fs::is_regular_file(status))
			return "it is not a regular file";
		if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
			return "it is read-only";
	}
	fs::path folder = FolderOf(target);
	if (!fs::is_directory(folder, error))
		return "the folder '" + PathText(folder) + "' does not exist";
	// A new file in the folder is what the save makes: try one.
	const std::string probe = FreePartialName(target);
	FILE *file = OpenFile(probe, "wb");
	if (!file)
		return "the folder '" + PathText(folder) +
		       "' takes no new file: " + ErrnoReason(errno);
	std::fclose(file);
	fs::remove(FilePath(probe), error);
	return "";
}

std::string ReplaceFile(const std::string &path, const std::string &bytes)
{
	return ReplaceFileBytes(LinkTarget(path), reinterpret_cast<const uint8_t *>(bytes.data()),
	                        bytes.size());
}

} // namespace tevra::files
