// The error of a file that cannot be used as asked: the message names the file and why.
#pragma once

#include <stdexcept>

namespace tevra::files {

// Thrown for a file the user named that is missing, unreadable or not what it should be: the
// user's input was wrong, and nothing was changed.
struct InputError : std::runtime_error {
	using std::runtime_error::runtime_error;
};

} // namespace tevra::files
