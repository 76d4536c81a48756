// OutputFile and ReplaceFile: temp-and-rename for regular files only, with the mode kept.
#include "tools/tevra/files/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/tevra/cli/errors.h"
#include "tools/tevra/files/file_names.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace tevra::tool {

namespace fs = std::filesystem;

namespace {

constexpr const char *StdoutName = "-";
std::string Reason(const std::error_code &error)
{
	return error.message();
}

std::string ErrnoReason(int cause)
{
	return cause ? std::strerror(cause) : "unknown error";
}

fs::path Folder(const std::string &path)
{
	fs::path folder = FilePath(path).parent_path();
	return folder.empty() ? fs::path(".") : folder;
}

// A name beside `path` that no file has yet.
std::string FreePartialName(const std::string &path)
{
	std::string name = path + PartialSuffix;
	std::error_code error;
	for (int n = 1; fs::exists(fs::symlink_status(FilePath(name), error)); ++n)
		name = path + PartialSuffix + std::to_string(n);
	return name;
}

// Writes all bytes to an open file and closes it; errno's reason, or empty.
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

std::string ReplaceWith(const std::string &target, const uint8_t *data, size_t size)
{
	const std::string partial = FreePartialName(target);
	FILE *file = OpenFile(partial, "wb");
	if (!file)
		return ErrnoReason(errno);
	std::string why = WriteAll(file, data, size, true);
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

} // namespace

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
	fs::path folder = Folder(target);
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
	return ReplaceWith(LinkTarget(path), reinterpret_cast<const uint8_t *>(bytes.data()),
	                   bytes.size());
}

OutputFile::OutputFile(std::string path) : path_(std::move(path))
{
	RequireName(path_, "cannot write the output");
	if (path_ == StdoutName) {
		kind_ = Kind::Stdout;
		return;
	}
	target_ = LinkTarget(path_);
	std::error_code error;
	fs::file_status status = fs::status(FilePath(target_), error);
	if (fs::is_directory(status))
		throw UsageError("cannot write '" + path_ + "': it is a directory");
	if (fs::is_character_file(status) || fs::is_fifo(status) || fs::is_block_file(status)) {
		kind_ = Kind::Direct;
		return;
	}
	if (fs::exists(status) && !fs::is_regular_file(status))
		throw UsageError("cannot write '" + path_ + "': it is not a file");
	// A file its owner made read-only is not replaced behind the owner's back.
	if (fs::exists(status) &&
	    (status.permissions() & fs::perms::owner_write) == fs::perms::none)
		throw UsageError("cannot write '" + path_ + "': it is read-only");
	fs::path folder = Folder(target_);
	if (!fs::is_directory(folder, error))
		throw UsageError("cannot write '" + path_ + "': the folder '" + PathText(folder) +
		                 "' does not exist");
	const std::string probe = FreePartialName(target_);
	FILE *file = OpenFile(probe, "wb");
	if (!file)
		throw UsageError("cannot write '" + path_ + "': " + ErrnoReason(errno));
	std::fclose(file);
	fs::remove(FilePath(probe), error);
}

void OutputFile::write(const uint8_t *data, size_t size) const
{
	std::string why;
	if (kind_ == Kind::Stdout) {
#if defined(_WIN32)
		_setmode(_fileno(stdout), _O_BINARY);
#endif
		why = WriteAll(stdout, data, size, false);
	} else if (kind_ == Kind::Direct) {
		FILE *file = OpenFile(target_, "wb");
		why = file ? WriteAll(file, data, size, true) : ErrnoReason(errno);
	} else {
		why = ReplaceWith(target_, data, size);
	}
	if (!why.empty())
		throw DeviceError("writing '" + path_ + "' failed: " + why);
}

} // namespace tevra::tool
