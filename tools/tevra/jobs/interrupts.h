// Ctrl-C while a job runs: the first press asks it to stop before its next call, a second stops
// the tool at once.
#pragma once

#include <string>

namespace tevra::tool {

// Ctrl-C while a job runs: the first press asks it to stop before its next call, a second
// stops the tool at once (exit 130, with `json` the one object on stdout), removing the file
// given to OnSecondInterrupt. Once a stopped job has ended, further presses are ignored to the
// end of the run, which reports and exits 130.
class InterruptScope
{
public:
	explicit InterruptScope(bool json);
	~InterruptScope();
	InterruptScope(const InterruptScope &) = delete;
	InterruptScope &operator=(const InterruptScope &) = delete;
};
bool InterruptRequested();
// The unfinished file a second Ctrl-C removes (empty: none).
void OnSecondInterrupt(const std::string &partialFile);

} // namespace tevra::tool
