// Every chosen camera at once: `--device` several times, `--all`, `--jobs N`.
#pragma once

#include <string>
#include <vector>

#include "tools/tevra/tray/tray_plan.h"

namespace tevra::tool {

// Runs the command on each camera the words choose, each in a worker process of its own, and
// reports them all; returns the exit code of TrayExitCode. UsageError before any worker starts
// for a command line a tray cannot take.
int RunTray(const std::vector<std::string> &words);

} // namespace tevra::tool
