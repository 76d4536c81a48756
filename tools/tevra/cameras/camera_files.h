// The files of the camera a run names (a simulated camera's state, flash and image files, and
// the trace of its requests), checked against the command's own before the camera is opened.
#pragma once

#include <vector>

#include "tools/tevra/cli/arguments.h"
#include "tools/tevra/cli/errors.h"
#include "tools/tevra/files/file_identity.h"

namespace tevra::tool {

// Role names of the files a command names itself.
constexpr const char *OutputRole = "the output";
constexpr const char *ImageRole = "the image";

// The files the device description and --trace name, in the order they are taken.
std::vector<FileUse> CameraFiles(const GlobalOptions &options);

// Throws UsageError when a file that is written (the command's output, the trace, the state or
// flash file the camera is kept in) is also another file of the run. Nothing has been sent.
void CheckFiles(const GlobalOptions &options, std::vector<FileUse> commandFiles);

} // namespace tevra::tool
