// SameFile and RefuseSharedFiles: files told apart by what they are, not by how they are named.
#include "tools/tevra/files/file_identity.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "tools/tevra/cli/errors.h"
#include "files/file_names.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tevra::tool {

namespace fs = std::filesystem;

namespace {

// A file that exists, by its system identity; else the name it would get.
struct Identity {
	std::optional<std::pair<uint64_t, uint64_t>> file; // device and inode, or volume and index
	std::string path;                                  // the resolved name of a new file
};

#if defined(_WIN32)
std::optional<std::pair<uint64_t, uint64_t>> SystemIdentity(const std::string &name)
{
	// No access asked: the file's identity only. Folders open with backup semantics alone.
	HANDLE file = CreateFileW(files::FilePath(name).c_str(), 0,
	                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
	                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (file == INVALID_HANDLE_VALUE)
		return std::nullopt;
	BY_HANDLE_FILE_INFORMATION information{};
	const bool known = GetFileInformationByHandle(file, &information) != 0;
	CloseHandle(file);
	if (!known)
		return std::nullopt;
	return std::pair{uint64_t(information.dwVolumeSerialNumber),
	                 uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

// Windows names ignore case.
std::string NameKey(const fs::path &path)
{
	std::wstring text = path.wstring();
	CharLowerBuffW(text.data(), DWORD(text.size()));
	return files::PathText(fs::path(text));
}
#else
std::optional<std::pair<uint64_t, uint64_t>> SystemIdentity(const std::string &name)
{
	struct stat status {
	};
	if (stat(name.c_str(), &status) != 0)
		return std::nullopt;
	return std::pair{uint64_t(status.st_dev), uint64_t(status.st_ino)};
}

std::string NameKey(const fs::path &path)
{
	return files::PathText(path);
}
#endif

Identity IdentityOf(const std::string &name)
{
	Identity identity;
	identity.file = SystemIdentity(name);
	if (identity.file)
		return identity;
	// A name no file has yet: where it would be made, after the links that lead there.
	std::error_code error;
	const fs::path target = files::FilePath(files::LinkTarget(name));
	fs::path resolved = fs::weakly_canonical(fs::absolute(target, error), error);
	identity.path = NameKey(error ? target : resolved);
	return identity;
}

bool Same(const Identity &first, const Identity &second)
{
	if (first.file || second.file)
		return first.file == second.file;
	return first.path == second.path;
}

std::string Temporary(const std::string &name)
{
	return files::LinkTarget(name) + files::PartialSuffix;
}

} // namespace

bool SameFile(const std::string &first, const std::string &second)
{
	return Same(IdentityOf(first), IdentityOf(second));
}

void RefuseSharedFiles(const std::vector<FileUse> &uses)
{
	std::vector<FileUse> all;
	for (const FileUse &use : uses)
		if (!use.name.empty())
			all.push_back(use);
	const size_t named = all.size();
	// The temporary names come last: each is made fresh beside its file, so it only matters
	// where it is one of the other files.
	for (size_t i = 0; i < named; ++i)
		if (all[i].replaced)
			all.push_back(
			    {Temporary(all[i].name), "the temporary file of " + all[i].role, true});
	std::vector<Identity> identities;
	for (const FileUse &use : all)
		identities.push_back(IdentityOf(use.name));
	for (size_t j = 0; j < all.size(); ++j)
		for (size_t i = 0; i < std::min(j, named); ++i) {
			if (!all[i].written && !all[j].written)
				continue;
			if (!Same(identities[i], identities[j]))
				continue;
			// The command's own file, or the temporary name, is the one said to write.
			const bool first = j < named && all[i].written;
			const FileUse &writer = first ? all[i] : all[j];
			const FileUse &other = first ? all[j] : all[i];
			const std::string spelled =
			    other.name == writer.name ? "" : " '" + other.name + "'";
			throw UsageError(writer.name + " is also " + other.role + spelled + ": " +
			                 writer.role + " would write over it");
		}
}

} // namespace tevra::tool
