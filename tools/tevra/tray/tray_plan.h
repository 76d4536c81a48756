// A tray: the cameras one command acts on at once, and the command line each camera's worker runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/tevra/cameras/camera_finder.h"

namespace tevra::tool {

// What the command line asks of a tray, with the tray's own options taken out.
struct TrayRequest {
	std::vector<std::string> devices; // each --device in order
	bool all = false;                 // --all: every camera `tevra list` finds
	size_t jobs = 0;                  // --jobs N: at most N cameras at once; 0 for all
	bool json = false;
	bool quiet = false;
	bool progress = false;
	std::vector<std::string> words; // the rest: the command and every other option
};

// One camera of the tray: how its worker names it, and what the report shows of it.
struct TrayCamera {
	std::string device; // the --device its worker gets: a sim description or the node
	std::string name;
	std::string serial;
	std::string busPath;
	// "0 Bench camera (serial 0001)": how lines, the table and the summary name it.
	std::string label(size_t index) const;
};

// True when the words ask for a tray: --all, --jobs, or --device given more than once.
bool IsTrayCommandLine(const std::vector<std::string> &words);

// Takes the tray's options out of the words; UsageError for a bad --jobs.
TrayRequest ParseTrayRequest(const std::vector<std::string> &words);

// The cameras the request names, in order, each once: a sim description as given, a real
// camera by its node. With --all every listed camera, and a description that fits several
// takes them all; without it such a description is refused as for one camera. UsageError
// when two descriptions name the same camera or the command acts on none.
std::vector<TrayCamera> ChooseTrayCameras(const TrayRequest &request,
                                          const std::vector<CameraInfo> &listed,
                                          const std::string &searched);

// The command words and their arguments, without the global options among them.
std::vector<std::string> TrayCommand(const std::vector<std::string> &words);

// True when the real cameras must be listed to choose the tray (anything but sim cameras).
bool TrayNeedsList(const TrayRequest &request);

// The words of camera `index`'s worker: its --device, --json, {index}, {serial} and {bus}
// replaced in every word, and --progress when the tray draws lines. Throws UsageError, before
// any worker starts, when a file that each camera writes (flash read FILE, sensor dump -o
// FILE, --trace FILE) would be the same file for two of them, or stdout.
std::vector<std::vector<std::string>> WorkerCommandLines(const TrayRequest &request,
                                                         const std::vector<TrayCamera> &cameras,
                                                         bool progressLines);

} // namespace tevra::tool
