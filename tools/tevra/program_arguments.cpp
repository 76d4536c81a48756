// ProgramArguments and Utf8Console: the command line through the wide calls on Windows.
#include "tools/tevra/program_arguments.h"

#include "files/file_names.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

namespace tevra::tool {

#if defined(_WIN32)
std::vector<std::string> ProgramArguments(int, char **)
{
	int count = 0;
	wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
	std::vector<std::string> words;
	for (int i = 1; wide && i < count; ++i)
		words.push_back(files::Utf8(wide[i]));
	LocalFree(wide);
	return words;
}

Utf8Console::Utf8Console() : previous_(GetConsoleOutputCP())
{
	SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console()
{
	SetConsoleOutputCP(previous_);
}
#else
std::vector<std::string> ProgramArguments(int argc, char **argv)
{
	return std::vector<std::string>(argv + 1, argv + argc);
}

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;
#endif

} // namespace tevra::tool
