// ScopedVirtualSleep: installs the sleep hook of the platform layer.
#include "sim/virtual_clock.h"

#include "platform/sleep.h"

namespace tevra::sim {

namespace {
void SleepOnVirtualClock(void *context, uint32_t ms)
{
	static_cast<VirtualClock *>(context)->sleep(ms);
}
} // namespace

ScopedVirtualSleep::ScopedVirtualSleep(VirtualClock &clock)
{
	SetSleepHook(SleepOnVirtualClock, &clock);
}

ScopedVirtualSleep::~ScopedVirtualSleep()
{
	SetSleepHook(nullptr, nullptr);
}

} // namespace tevra::sim
