// tevra --version: the project version, the git revision and the build the tool comes from.
#pragma once

namespace tevra::tool {

// Prints the version line, or one JSON object with --json; returns the exit code.
int PrintVersion(bool json);

} // namespace tevra::tool
