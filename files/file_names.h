// File names as the tool keeps them: UTF-8 throughout, turned into the system's own form only
// where a file is opened or looked at (UTF-16 on Windows, so that any name round-trips).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tevra::files {

// What a replaced file is first written as, beside it, before it is moved into place.
constexpr const char *PartialSuffix = ".part";

// The path of a UTF-8 name, and the UTF-8 name of a path.
std::filesystem::path FilePath(const std::string &name);
std::string PathText(const std::filesystem::path &path);

#if defined(_WIN32)
// The UTF-8 of a UTF-16 text (a name from the system, an argument).
std::string Utf8(const wchar_t *text);
#endif

// std::fopen of a UTF-8 name.
std::FILE *OpenFile(const std::string &name, const char *mode);

// The file a chain of symbolic links ends at (`name` itself when it is none). Throws
// InputError when a link cannot be followed or the chain loops.
std::string LinkTarget(const std::string &name);

// Throws InputError "WHAT: no file name given" for an empty name (an unset variable in a
// script), which would otherwise name the current folder or nothing at all.
void RequireName(const std::string &name, const std::string &what);

} // namespace tevra::files
