// tevra --version: the project version, the git revision and the build the tool comes from.
#pragma once

#include "tools/tevra/cli/arguments.h"
#include "tools/tevra/cli/errors.h"

namespace tevra::tool {

// Prints the version line, or one JSON object with --json; returns the exit code.
int PrintVersion(const GlobalOptions &options);

} // namespace tevra::tool
