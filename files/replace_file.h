// Files replaced whole: written aside, beside the old one, and moved over it only when
// complete, so that a failure leaves the old one as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tevra::files {

// Writes `bytes` aside and moves them over `path`, the end of any chain of links to it (its
// permissions kept when it exists). Returns an empty string, or why it failed.
std::string ReplaceFile(const std::string &path, const std::string &bytes);
// The same for `target`, a file that is no link, with `size` bytes from `data`.
std::string ReplaceFileBytes(const std::string &target, const uint8_t *data, size_t size);

// Why `path` could not be replaced later (empty when it could): its folder is missing or
// takes no new file, or the file itself is read-only or not a regular file.
std::string WhyNotReplaceable(const std::string &path);

// The folder a file is in ("." for a bare name).
std::filesystem::path FolderOf(const std::string &path);
// A name beside `path` that no file has yet: what a replaced file is first written as.
std::string FreePartialName(const std::string &path);
// Writes all bytes to an open file, flushes it and closes it when `close`; the reason it
// failed, or empty.
std::string WriteAll(std::FILE *file, const uint8_t *data, size_t size, bool close);
// The text of errno value `cause`.
std::string ErrnoReason(int cause);

} // namespace tevra::files
