// Progress: redraws one status line in place, at most ten times a second.
#include "tools/tevra/progress.h"

#include <cstdio>
#include <unistd.h>

namespace tevra::tool {

namespace {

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

Progress::Progress(std::string label, uint64_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_)
{
	if (enabled_)
		draw(false);
}

Progress::~Progress()
{
	finish();
}

void Progress::advance(uint64_t bytes)
{
	done_ += bytes;
	if (!enabled_)
		return;
	auto now = std::chrono::steady_clock::now();
	if (now - lastDraw_ >= std::chrono::milliseconds(100) || done_ >= total_) {
		lastDraw_ = now;
		draw(false);
	}
}

void Progress::finish()
{
	if (!enabled_ || finished_)
		return;
	finished_ = true;
	draw(true);
	std::fputc('\n', stderr);
}

void Progress::draw(bool final)
{
	constexpr int width = 30;
	double fraction = total_ ? double(done_) / double(total_) : 1.0;
	if (fraction > 1.0)
		fraction = 1.0;
	int filled = int(fraction * width);
	std::string bar(size_t(filled), '#');
	bar.append(size_t(width - filled), '.');

	double elapsed =
	    std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
	double rate = elapsed > 0 ? double(done_) / elapsed : 0;
	std::string tail =
	    final ? "in " + Duration(elapsed)
	          : (rate > 0 ? Duration(double(total_ - done_) / rate) + " left" : "--:-- left");
	std::fprintf(stderr, "\r%s [%s] %s / %s %3d%% %s/s %s\033[K", label_.c_str(), bar.c_str(),
	             HumanBytes(double(done_)).c_str(), HumanBytes(double(total_)).c_str(),
	             int(fraction * 100), HumanBytes(rate).c_str(), tail.c_str());
	std::fflush(stderr);
}

} // namespace tevra::tool
