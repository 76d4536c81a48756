// A progress bar for long jobs: bytes, percent, rate and time left, on a terminal only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tevra::tool {

class Progress
{
public:
	// Draws on stderr when `enabled`; otherwise every call does nothing.
	Progress(std::string label, uint64_t total, bool enabled);
	~Progress();
	void advance(uint64_t bytes);
	void finish();

	// On a terminal unless quiet; forced on with --progress.
	static bool Wanted(bool quiet, bool forced);

private:
	void draw(bool final);

	std::string label_;
	uint64_t total_;
	uint64_t done_ = 0;
	bool enabled_;
	bool finished_ = false;
	std::chrono::steady_clock::time_point start_;
	std::chrono::steady_clock::time_point lastDraw_;
};

} // namespace tevra::tool
