// ReadInputFile: checked before the camera is opened, so a bad input sends nothing.
#include "files/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "files/input_error.h"
#include "files/file_names.h"

namespace tevra::files {

namespace {

// The name that reads standard input.
constexpr const char *StdinName = "-";
// How much one read takes.
constexpr size_t ReadPiece = 64 * 1024;

} // namespace

std::vector<uint8_t> ReadInputFile(const std::string &path, const std::string &what, uint64_t limit,
                                   bool emptyAllowed)
{
	RequireName(path, "cannot read the " + what);
	const bool fromStdin = path == StdinName;
	const std::string name = fromStdin ? what + " from stdin" : what + " '" + path + "'";
	std::error_code error;
	if (!fromStdin && std::filesystem::is_directory(FilePath(path), error))
		throw InputError("cannot read " + name + ": it is a directory");
#if defined(_WIN32)
	if (fromStdin)
		_setmode(_fileno(stdin), _O_BINARY);
#endif
	FILE *file = fromStdin ? stdin : OpenFile(path, "rb");
	if (!file)
		throw InputError("cannot read " + name + ": " + std::strerror(errno));
	std::vector<uint8_t> bytes;
	uint8_t piece[ReadPiece];
	errno = 0;
	while (bytes.size() <= limit) {
		size_t got = std::fread(piece, 1, sizeof(piece), file);
		bytes.insert(bytes.end(), piece, piece + got);
		if (got < sizeof(piece))
			break;
	}
	const bool failed = std::ferror(file);
	const int cause = errno;
	if (!fromStdin)
		std::fclose(file);
	if (failed)
		throw InputError("cannot read " + name + ": " +
		                 (cause ? std::strerror(cause) : "read error"));
	if (bytes.size() > limit + 1)
		bytes.resize(limit + 1);
	if (bytes.empty() && !emptyAllowed)
		throw InputError("cannot read " + name + ": it is empty");
	return bytes;
}

uint64_t InputSize(const std::string &path, const std::vector<uint8_t> &bytes)
{
	std::error_code error;
	const std::filesystem::path name = FilePath(path);
	if (path != StdinName && std::filesystem::is_regular_file(name, error)) {
		const uintmax_t size = std::filesystem::file_size(name, error);
		if (!error && size > bytes.size())
			return size;
	}
	return bytes.size();
}

} // namespace tevra::files
