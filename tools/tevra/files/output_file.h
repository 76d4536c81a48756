// Files the tool writes: a regular file is replaced whole, a device node, FIFO or stdout is
// written straight into, and nothing else the user named is ever replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/tevra/files/file_identity.h"

namespace tevra::tool {

class OutputFile
{
public:
	// Checks `path` at once, before the camera is opened: a directory, a missing folder or
	// one that takes no new file is a UsageError naming `path`. "-" is stdout.
	explicit OutputFile(std::string path);

	// Writes all of the bytes; throws DeviceError naming the user's path when that fails. A
	// regular file (or a new name) is written aside and moved over the old one only when
	// whole, so a failure leaves the old one as it was; a symbolic link's target is replaced.
	void write(const uint8_t *data, size_t size) const;

	const std::string &name() const { return path_; }
	bool toStdout() const { return kind_ == Kind::Stdout; }
	// The output as one of the run's files, for RefuseSharedFiles; stdout has no name.
	FileUse use(const std::string &role) const
	{
		return {toStdout() ? "" : path_, role, true, kind_ == Kind::Replace};
	}

private:
	enum class Kind { Replace, Direct, Stdout };
	std::string path_;   // as the user gave it, for every message
	std::string target_; // what is written: the end of any chain of symbolic links
	Kind kind_ = Kind::Replace;
};

} // namespace tevra::tool
