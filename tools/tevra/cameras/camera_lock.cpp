// TakeCameraLock: one try, or tries until --wait runs out, and the message that names the holder.
#include "tools/tevra/cameras/camera_lock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace tevra::tool {

namespace {

constexpr const char *ToolName = "tevra";
// How often a waiting run tries the lock again.
constexpr std::chrono::milliseconds RetryInterval{50};
// `tevra list` takes a camera's lock for an instant to learn whether another run holds it: a
// run that meets it busy tries once more after this, before it calls the camera in use.
constexpr std::chrono::milliseconds ProbeGrace{50};

std::string InUseBy(const std::string &holder)
{
	return "another " + (holder.empty() ? std::string("program") : holder);
}

std::string SecondsText(double seconds)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%g s", seconds);
	return text;
}

} // namespace

std::string OtherHolder(const std::string &path, bool lockFile, LockHolderLookup holderOf)
{
	std::string why;
	files::FileLock probe;
	if (path.empty() || probe.tryTake(path, lockFile, why) != files::FileLock::Outcome::Busy)
		return {};
	return InUseBy(holderOf(path));
}

std::string ToolHolderLine(const GlobalOptions &options)
{
	return files::HolderLine(ToolName, options.commandWords);
}

files::FileLock TakeCameraLock(const std::string &path, bool lockFile, const GlobalOptions &options,
                               std::string &unavailable, LockHolderLookup holderOf)
{
	using Clock = std::chrono::steady_clock;
	const auto start = Clock::now();
	bool told = false;
	bool probedAgain = false;
	files::FileLock lock;
	for (;;) {
		switch (lock.tryTake(path, lockFile, unavailable)) {
		case files::FileLock::Outcome::Taken:
			lock.describe(ToolHolderLine(options));
			return lock;
		case files::FileLock::Outcome::Unavailable:
			return lock;
		case files::FileLock::Outcome::Busy:
			break;
		}
		const std::string holder = holderOf(path);
		const double waited = std::chrono::duration<double>(Clock::now() - start).count();
		if (waited >= options.waitSeconds && !probedAgain) {
			probedAgain = true;
			std::this_thread::sleep_for(ProbeGrace);
			continue;
		}
		if (waited >= options.waitSeconds) {
			if (options.waitSeconds > 0)
				throw DeviceError("the camera is still in use by " +
				                  InUseBy(holder) + " after " +
				                  SecondsText(options.waitSeconds));
			throw DeviceError("the camera is in use by " + InUseBy(holder) +
			                  "; --wait waits for it");
		}
		if (!told && !options.quiet) {
			std::fprintf(stderr, "tevra: waiting for the camera, in use by %s\n",
			             InUseBy(holder).c_str());
			told = true;
		}
		auto pause = RetryInterval;
		if (!std::isinf(options.waitSeconds))
			pause = std::min(pause, std::chrono::milliseconds(int64_t(std::ceil(
			                            (options.waitSeconds - waited) * 1000))));
		std::this_thread::sleep_for(pause);
	}
}

} // namespace tevra::tool
