// Progress: one status line per phase, fitted to the terminal, redrawn on a steady clock.
#include "tools/tevra/cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

#include "tools/tevra/jobs/cost_meter.h"

namespace tevra::tool {

namespace {

constexpr int DefaultWidth = 80;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr auto FileLineInterval = std::chrono::seconds(1);
// A terminal's bar appears once a phase has taken this long.
constexpr auto FirstDrawDelay = std::chrono::milliseconds(500);
// The bar is dropped below this many columns of it.
constexpr int NarrowestBar = 5;

std::string HumanBytes(double bytes)
{
	const char *units[] = {"B", "KiB", "MiB", "GiB"};
	int unit = 0;
	while (bytes >= 1024 && unit < 3) {
		bytes /= 1024;
		++unit;
	}
	char text[32];
	std::snprintf(text, sizeof(text), unit ? "%.1f %s" : "%.0f %s", bytes, units[unit]);
	return text;
}

std::string Duration(double seconds)
{
	unsigned long s = seconds < 0 ? 0 : static_cast<unsigned long>(seconds + 0.5);
	char text[32];
	if (s >= 3600)
		std::snprintf(text, sizeof(text), "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
	else
		std::snprintf(text, sizeof(text), "%lu:%02lu", s / 60, s % 60);
	return text;
}

} // namespace

bool Progress::Wanted(bool quiet, bool forced)
{
	if (quiet)
		return false;
	return forced || isatty(fileno(stderr));
}

int Progress::TerminalWidth()
{
#ifdef _WIN32
	CONSOLE_SCREEN_BUFFER_INFO info;
	if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
		return info.srWindow.Right - info.srWindow.Left + 1;
#else
	struct winsize size = {};
	if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
		return size.ws_col;
#endif
	if (const char *columns = std::getenv("COLUMNS")) {
		int width = std::atoi(columns);
		if (width > 0)
			return width;
	}
	return DefaultWidth;
}

std::string Progress::Line(const std::string &label, uint64_t done, uint64_t total, double seconds,
                           bool final, int width)
{
	double fraction = total ? double(done) / double(total) : 1.0;
	fraction = std::min(fraction, 1.0);
	const double rate = seconds > 0 ? double(done) / seconds : 0;
	std::string tail =
	    final ? "in " + Duration(seconds)
	          : (rate > 0 ? Duration(double(total - done) / rate) + " left" : "--:-- left");
	// Fields of fixed width, so that the bar keeps its length from one redraw to the next.
	// Where the terminal is narrow whole fields go, never a part of one: the rate first, then
	// the bar, then the amounts but the percentage, then the time.
	const std::string totalText = HumanBytes(double(total));
	char amounts[96], percent[16], rateText[32], tailText[32];
	std::snprintf(amounts, sizeof(amounts), " %*s / %s %3d%%", int(totalText.size()),
	              HumanBytes(double(done)).c_str(), totalText.c_str(), int(fraction * 100));
	std::snprintf(percent, sizeof(percent), " %3d%%", int(fraction * 100));
	std::snprintf(rateText, sizeof(rateText), " %9s/s", HumanBytes(rate).c_str());
	std::snprintf(tailText, sizeof(tailText), " %-10s", tail.c_str());
	const int room = width - 1; // a line that fills the last column wraps on some terminals
	struct Layout {
		bool bar;
		std::string figures;
	};
	const Layout layouts[] = {
	    {true, std::string(amounts) + rateText + tailText},
	    {true, std::string(amounts) + tailText},
	    {false, std::string(amounts) + tailText},
	    {false, std::string(percent) + tailText},
	    {false, percent},
	    {false, ""},
	};
	const auto trimmed = [](std::string text) {
		while (!text.empty() && text.back() == ' ')
			text.pop_back();
		return text;
	};
	for (const Layout &layout : layouts) {
		const std::string figures = trimmed(layout.figures);
		std::string line = label;
		if (layout.bar) {
			// The bar takes what the figures leave, with their padding kept.
			const int barWidth = room - int(label.size() + layout.figures.size()) - 3;
			if (barWidth < NarrowestBar)
				continue;
			const int filled = int(fraction * barWidth);
			line += " [" + std::string(size_t(filled), '#') +
			        std::string(size_t(barWidth - filled), '.') + "]";
		}
		line += figures;
		if (room <= 0 || line.size() <= size_t(room))
			return line;
	}
	return label.substr(0, size_t(std::max(room, 0)));
}

Progress::Progress(std::string label, uint64_t total, bool enabled, const CameraMeter *meter)
    : label_(std::move(label)), total_(total), enabled_(enabled && total > 0),
      terminal_(isatty(fileno(stderr))), worker_(std::getenv(TrayWorkerVariable) != nullptr),
      width_(TerminalWidth()), meter_(meter), wallStart_(std::chrono::steady_clock::now()),
      lastLine_(wallStart_)
{
	if (!enabled_)
		return;
	startSeconds_ = meter_ ? meter_->seconds() : 0;
	if (worker_) {
		terminal_ = false; // the tray draws; it learns of the phase at once
		draw(false);
	} else if (terminal_) {
		// Drawn only once the phase has lasted a moment: a short one leaves no bar behind.
		ticker_ = std::thread([this] { tick(); });
	}
}

Progress::~Progress()
{
	finish();
}

double Progress::seconds() const
{
	if (!meter_)
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_)
		    .count();
	return meter_->seconds() - startSeconds_;
}

void Progress::advance(uint64_t bytes)
{
	if (!enabled_)
		return;
	std::lock_guard<std::mutex> lock(mutex_);
	done_ += bytes;
	secondsSnapshot_ = seconds();
	auto now = std::chrono::steady_clock::now();
	if (!terminal_ && now - lastLine_ >= (worker_ ? RedrawInterval : FileLineInterval) &&
	    done_ < total_) {
		lastLine_ = now;
		draw(false);
	}
}

void Progress::finish()
{
	if (!enabled_)
		return;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		if (finished_)
			return;
		finished_ = true;
		secondsSnapshot_ = seconds();
		if (drawn_ || !terminal_)
			draw(true);
	}
	wake_.notify_all();
	if (ticker_.joinable())
		ticker_.join();
}

// Redraws while the job runs, so the time moves even while one long call holds the bytes.
void Progress::tick()
{
	std::unique_lock<std::mutex> lock(mutex_);
	wake_.wait_for(lock, FirstDrawDelay, [this] { return finished_; });
	while (!finished_) {
		drawn_ = true;
		// Camera time on a simulator moves only with its requests: its last figure stands.
		if (meter_ && !meter_->wallClock())
			draw(false);
		else {
			secondsSnapshot_ = seconds();
			draw(false);
		}
		wake_.wait_for(lock, RedrawInterval);
	}
}

// Called with mutex_ held.
void Progress::draw(bool final)
{
	if (worker_) {
		std::fprintf(stderr, "%c%llu %llu %.3f %d %s\n", TrayProgressMark,
		             static_cast<unsigned long long>(done_),
		             static_cast<unsigned long long>(total_), secondsSnapshot_,
		             final ? 1 : 0, label_.c_str());
		std::fflush(stderr);
		return;
	}
	std::string line = Line(label_, done_, total_, secondsSnapshot_, final, width_);
	if (terminal_) {
		// Padded to the width instead of an erase-line code, which not every console knows.
		if (line.size() < size_t(width_ - 1))
			line.append(size_t(width_ - 1) - line.size(), ' ');
		std::fprintf(stderr, "\r%s%s", line.c_str(), final ? "\n" : "");
	} else {
		std::fprintf(stderr, "%s\n", line.c_str());
	}
	std::fflush(stderr);
}

} // namespace tevra::tool
