// OutputFile: temp-and-rename for regular files only, with the mode kept; a device node, FIFO
// or stdout written straight into.
#include "tools/tevra/files/output_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "files/file_names.h"
#include "files/replace_file.h"
#include "tools/tevra/cli/errors.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace tevra::tool {

namespace fs = std::filesystem;

namespace {

constexpr const char *StdoutName = "-";

} // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path))
{
	files::RequireName(path_, "cannot write the output");
	if (path_ == StdoutName) {
		kind_ = Kind::Stdout;
		return;
	}
	target_ = files::LinkTarget(path_);
	std::error_code error;
	fs::file_status status = fs::status(files::FilePath(target_), error);
	if (fs::is_directory(status))
		throw UsageError("cannot write '" + path_ + "': it is a directory");
	if (fs::is_character_file(status) || fs::is_fifo(status) || fs::is_block_file(status)) {
		kind_ = Kind::Direct;
		return;
	}
	// Replaced as every saved file is: a regular file, not read-only, in a folder that takes a
	// new one.
	if (const std::string why = files::WhyNotReplaceable(path_); !why.empty())
		throw UsageError("cannot write '" + path_ + "': " + why);
}

void OutputFile::write(const uint8_t *data, size_t size) const
{
	std::string why;
	if (kind_ == Kind::Stdout) {
#if defined(_WIN32)
		_setmode(_fileno(stdout), _O_BINARY);
#endif
		why = files::WriteAll(stdout, data, size, false);
	} else if (kind_ == Kind::Direct) {
		FILE *file = files::OpenFile(target_, "wb");
		why = file ? files::WriteAll(file, data, size, true) : files::ErrnoReason(errno);
	} else {
		why = files::ReplaceFileBytes(target_, data, size);
	}
	if (!why.empty())
		throw DeviceError("writing '" + path_ + "' failed: " + why);
}

} // namespace tevra::tool
