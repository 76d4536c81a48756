// What a tray reports of its cameras: each camera's outcome, the JSON Lines, the table, the
// summary and the exit code over all of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/tevra/tray/json_reader.h"
#include "tools/tevra/tray/tray_plan.h"

namespace tevra::tool {

// How one camera's worker ended, and what it printed.
struct CameraOutcome {
	size_t index = 0;
	TrayCamera camera;
	int exitCode = 0;
	std::string error;      // the worker's failure, or how it died; empty on success
	std::string resultText; // the one JSON object the worker printed, as it printed it
	std::optional<JsonValue> result;
	double wallSeconds = 0;
	bool started = true; // false: Ctrl-C came before its turn
};

// The exit code of a tray: 0 when every camera succeeded, else the highest of the cameras'
// own codes (1 camera failure, 2 refused command line, 3 verify mismatch, 130 Ctrl-C).
int TrayExitCode(const std::vector<CameraOutcome> &outcomes);

// The outcome from a worker's exit code, stdout and death, if it died; `pressedTwice`: the
// second Ctrl-C came, which stops a worker at once, before it says what its flash holds.
void ReadOutcome(CameraOutcome &outcome, const std::string &out, const std::string &death,
                 bool pressedTwice = false);

// One JSON Line for a camera that ended: {"camera": {...}, "exitCode", "error", "result", ...}.
std::string CameraJsonLine(const CameraOutcome &outcome);
// The last JSON Line: {"summary": {"cameras", "succeeded", "failed": [...], "exitCode", ...}}.
std::string SummaryJsonLine(const std::vector<CameraOutcome> &outcomes, double wallSeconds);

// "ok", "failed", "verify failed", ...: the table's result column.
std::string ResultWord(const CameraOutcome &outcome);
// What the flash holds now, or the failure, as the camera's own job said it.
std::string OutcomeText(const CameraOutcome &outcome, const std::vector<std::string> &command);

// The table of every camera (camera, result, flash now, requests, camera time), the summary
// line under it, `width` columns at most for the long column.
std::string TrayTable(const std::vector<CameraOutcome> &outcomes,
                      const std::vector<std::string> &command, double wallSeconds);

// A worker's result object as lines of "key  value" under the camera's label, for commands
// that exist to print what they read (identify, reg read, flash id, ...).
std::string ResultLines(const CameraOutcome &outcome);

} // namespace tevra::tool
