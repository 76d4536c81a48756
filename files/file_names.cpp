// FilePath, OpenFile and LinkTarget: UTF-8 names through the wide calls on Windows.
#include "files/file_names.h"

#include "files/input_error.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tevra::files {

namespace fs = std::filesystem;

namespace {

// More links than this in a chain is a loop.
constexpr int MaxLinkHops = 40;

} // namespace

fs::path FilePath(const std::string &name)
{
	// char8_t text is UTF-8 on every system; plain char would be the ANSI code page on Windows.
	return fs::path(std::u8string(name.begin(), name.end()));
}

std::string PathText(const fs::path &path)
{
	const std::u8string text = path.u8string();
	return std::string(text.begin(), text.end());
}

#if defined(_WIN32)
std::string Utf8(const wchar_t *text)
{
	// A lone surrogate becomes U+FFFD here instead of failing the whole run.
	const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
	if (length <= 1)
		return {};
	std::string out(size_t(length), '\0');
	WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
	out.resize(size_t(length - 1));
	return out;
}
#endif

std::FILE *OpenFile(const std::string &name, const char *mode)
{
#if defined(_WIN32)
	const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
	return _wfopen(FilePath(name).c_str(), wideMode.c_str());
#else
	return std::fopen(name.c_str(), mode);
#endif
}

std::string LinkTarget(const std::string &name)
{
	fs::path at = FilePath(name);
	for (int hop = 0; hop < MaxLinkHops; ++hop) {
		std::error_code error;
		if (!fs::is_symlink(fs::symlink_status(at, error)))
			return PathText(at);
		fs::path next = fs::read_symlink(at, error);
		if (error)
			throw InputError("cannot follow the link '" + name +
			                 "': " + error.message());
		at = next.is_absolute() ? next : at.parent_path() / next;
	}
	throw InputError("cannot follow the link '" + name + "': too many levels of links");
}

void RequireName(const std::string &name, const std::string &what)
{
	if (name.empty())
		throw InputError(what + ": no file name given (an empty name)");
}

} // namespace tevra::files
