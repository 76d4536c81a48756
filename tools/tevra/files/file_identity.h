// Whether two names reach one file, and the refusal of a command that would write over a file
// it also reads or keeps.
#pragma once

#include <string>
#include <vector>

namespace tevra::tool {

// One file a command touches, with what it is to the command.
struct FileUse {
	std::string name;      // as the user gave it
	std::string role;      // "the output", "the camera's state file", ...
	bool written = false;  // the command writes it (and may read it too)
	bool replaced = false; // written aside under a temporary name and moved over it
};

// Whether the two names reach one file: the same device and inode after links (volume serial
// and file index on Windows), or, where no file has the name yet, the same name in the same
// resolved folder.
bool SameFile(const std::string &first, const std::string &second);

// Throws UsageError when a file that is written is also another of `uses` (or the temporary
// name of one that is replaced is): "NAME is also ROLE 'OTHER': WRITER would write over it".
// Uses without a name (stdout) are no file. Called before the camera is opened, so that
// nothing is sent.
void RefuseSharedFiles(const std::vector<FileUse> &uses);

} // namespace tevra::tool
