// The lock that keeps one process at a time on a camera, from its first request to its last.
#pragma once

#include <string>

#include "tools/tevra/cli/arguments.h"
#include "tools/tevra/cli/errors.h"
#include "files/file_lock.h"

namespace tevra::tool {

// Who holds the lock at `path`: the line of its lock file, or what the system knows.
using LockHolderLookup = std::string (*)(const std::string &path);

// Takes the lock at `path` for this run, waiting as --wait says (noting on stderr that it
// waits). `lockFile`: a lock file of ours that keeps the holder's line, made when missing;
// else an existing file (a device node) whose holder `holderOf` finds. Throws DeviceError
// "the camera is in use by another HOLDER" when another process keeps it. A lock that cannot
// be had at all is no lock: `unavailable` says why, and the caller decides.
files::FileLock TakeCameraLock(const std::string &path, bool lockFile, const GlobalOptions &options,
                               std::string &unavailable,
                               LockHolderLookup holderOf = files::ReadLockHolder);

// "another HOLDER" when another process holds the lock at `path` now; empty when none does
// or it cannot be asked. For `tevra list`, which asks no camera that another run holds.
std::string OtherHolder(const std::string &path, bool lockFile,
                        LockHolderLookup holderOf = files::ReadLockHolder);

// This process's holder's line: "tevra (pid N: COMMAND WORDS)".
std::string ToolHolderLine(const GlobalOptions &options);

} // namespace tevra::tool
