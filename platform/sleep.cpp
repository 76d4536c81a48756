// Sleep: the kernel's Sleep on Windows, nanosleep elsewhere, or the installed hook.
#include "platform/sleep.h"

#if defined(_WIN32)
extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
#else
#include <time.h>
#endif

namespace tevra {

namespace {
SleepHook sleepHook = nullptr;
void *sleepHookContext = nullptr;
} // namespace

void SetSleepHook(SleepHook hook, void *context)
{
	sleepHook = hook;
	sleepHookContext = context;
}

void Sleep(uint32_t milliseconds)
{
	if (sleepHook) {
		sleepHook(sleepHookContext, milliseconds);
		return;
	}
#if defined(_WIN32)
	::Sleep(milliseconds);
#else
	timespec wait{static_cast<time_t>(milliseconds / 1000),
	              static_cast<long>(milliseconds % 1000) * 1000000L};
	while (nanosleep(&wait, &wait) != 0) {
	}
#endif
}

} // namespace tevra
