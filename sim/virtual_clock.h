// The simulated camera's time base: requests and the library's Sleep advance it.
#pragma once

#include <cstdint>

namespace tevra::sim {

class VirtualClock
{
public:
	uint64_t nowUs() const { return nowUs_; }
	void advanceUs(uint64_t us) { nowUs_ += us; }

	// What the library spent in Sleep, as opposed to waiting on requests.
	void sleep(uint32_t ms)
	{
		nowUs_ += uint64_t(ms) * 1000;
		sleptMs_ += ms;
		++sleepCalls_;
	}
	uint64_t sleptMs() const { return sleptMs_; }
	uint64_t sleepCalls() const { return sleepCalls_; }

private:
	uint64_t nowUs_ = 0;
	uint64_t sleptMs_ = 0;
	uint64_t sleepCalls_ = 0;
};

// Routes the library's Sleep to a virtual clock for the lifetime of this object.
class ScopedVirtualSleep
{
public:
	explicit ScopedVirtualSleep(VirtualClock &clock);
	~ScopedVirtualSleep();
	ScopedVirtualSleep(const ScopedVirtualSleep &) = delete;
	ScopedVirtualSleep &operator=(const ScopedVirtualSleep &) = delete;
};

} // namespace tevra::sim
