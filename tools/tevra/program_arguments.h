// The words the tool was started with, in the UTF-8 it keeps inside, and a console that shows
// its UTF-8 as such. Kept apart from main.cpp so that no system header reaches the commands.
#pragma once

#include <string>
#include <vector>

namespace tevra::tool {

// argv after the program's name; on Windows the UTF-16 command line instead, since argv comes
// in the ANSI code page and loses every character outside it.
std::vector<std::string> ProgramArguments(int argc, char **argv);

// While it lives, a Windows console shows the tool's UTF-8 as UTF-8, and gets its own code
// page back afterwards. Nothing elsewhere.
class Utf8Console
{
public:
	Utf8Console();
	~Utf8Console();
	Utf8Console(const Utf8Console &) = delete;
	Utf8Console &operator=(const Utf8Console &) = delete;

private:
	unsigned previous_ = 0;
};

} // namespace tevra::tool
