// Millisecond sleep of the platform, with a hook that runs the library on a virtual clock.
#pragma once

#include <cstdint>

namespace tevra {

void Sleep(uint32_t milliseconds);

// Internal, not exported: while a hook is set, Sleep calls it instead of sleeping.
using SleepHook = void (*)(void *context, uint32_t milliseconds);
void SetSleepHook(SleepHook hook, void *context);

} // namespace tevra
