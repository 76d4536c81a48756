// A progress bar for one phase of a job: bytes, percent, rate and time left in camera time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tevra::tool {

class CameraMeter;

// Set in the environment of a tray's workers: their bars go to the tray as lines of
// TrayProgressMark and "DONE TOTAL SECONDS FINAL(0|1) LABEL" on stderr, which draws them.
constexpr const char *TrayWorkerVariable = "TEVRA_TRAY_WORKER";
constexpr char TrayProgressMark = '\x1E';

// On a terminal the line is redrawn in place about ten times a second, as wide as the
// terminal and never wider; into a file it is written as plain lines, at most one a second.
class Progress
{
public:
	// Draws on stderr when `enabled` and there is something to do (`total` above 0);
	// otherwise every call does nothing. Rates come from `meter` (wall time without one).
	Progress(std::string label, uint64_t total, bool enabled,
	         const CameraMeter *meter = nullptr);
	~Progress();
	Progress(const Progress &) = delete;
	Progress &operator=(const Progress &) = delete;

	void advance(uint64_t bytes);
	void finish();

	// On a terminal unless quiet; forced on with --progress.
	static bool Wanted(bool quiet, bool forced);
	// The terminal's columns: its window size, else COLUMNS, else 80.
	static int TerminalWidth();
	// The line for these figures, at most `width - 1` columns (the last one would wrap).
	static std::string Line(const std::string &label, uint64_t done, uint64_t total,
	                        double seconds, bool final, int width);

private:
	double seconds() const;
	void draw(bool final);
	void tick();

	std::string label_;
	uint64_t total_;
	bool enabled_;
	bool terminal_;
	bool worker_; // in a tray's worker: figures for the tray, not a bar
	int width_;
	const CameraMeter *meter_;
	double startSeconds_ = 0;
	std::chrono::steady_clock::time_point wallStart_;
	std::chrono::steady_clock::time_point lastLine_;

	std::mutex mutex_; // guards what follows, shared with the ticker
	uint64_t done_ = 0;
	double secondsSnapshot_ = 0; // camera time at the last advance
	bool finished_ = false;
	bool drawn_ = false; // a terminal's line was drawn, and gets its last redraw
	std::condition_variable wake_;
	std::thread ticker_;
};

} // namespace tevra::tool
