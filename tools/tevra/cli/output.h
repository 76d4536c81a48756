// How every command reports: its result on stdout (text, or one JSON object with --json), notes
// and errors on stderr, and the exit code that goes with them. New commands use these.
#pragma once

#include <string>

#include "tools/tevra/cli/arguments.h"
#include "tools/tevra/cli/errors.h"
#include "tools/tevra/cli/json.h"

namespace tevra::tool {

// What a command exists to print (a register's value, an identification, a dump): its JSON
// object with --json, else its text. --quiet never silences it.
void PrintResult(const GlobalOptions &options, const JsonObject &json, const std::string &text);

// What a command that acts says it did (wrote, erased, loaded): as a result, but --quiet
// silences the text. The JSON object is always printed with --json.
void PrintReport(const GlobalOptions &options, const JsonObject &json, const std::string &text);

// One line on stderr that is not the result: silenced by --quiet.
void PrintNote(const GlobalOptions &options, const std::string &text);

// A failure: "tevra: MESSAGE" on stderr and, with --json, `result` (empty when the command had
// none) with "error" and "exitCode" added as the one object on stdout. Returns `exitCode`.
int PrintFailure(bool json, int exitCode, const std::string &message, JsonObject result = {});

// The end of every run: stdout is flushed, and output that could not be written fails the run
// (exit 1, with a message) even when the command itself went well.
int FinishOutput(int status);

} // namespace tevra::tool
