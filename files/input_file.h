// Files the tool reads: every one that cannot be read is refused with its name and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tevra::files {

// The bytes of `path`, up to `limit` + 1 of them (a device or FIFO may never end; the caller
// refuses more than `limit`). Throws InputError "cannot read WHAT 'PATH': REASON" when it is
// missing, a directory, not readable or, unless `emptyAllowed`, empty. "-" reads stdin.
std::vector<uint8_t> ReadInputFile(const std::string &path, const std::string &what, uint64_t limit,
                                   bool emptyAllowed = false);

// The whole size of an input that ReadInputFile may have cut at `limit` + 1 bytes: a regular
// file's size, else the bytes read (a device, a FIFO or stdin tells no size).
uint64_t InputSize(const std::string &path, const std::vector<uint8_t> &bytes);

} // namespace tevra::files
