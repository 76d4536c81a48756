// Puts the library's process-wide variables back to their load-time values between tests.
#pragma once

#include "channel/command_selectors.h"
#include "channel/extension_unit_channel.h"
#include "flash/flash_identification.h"
#include "controller/controller_identification.h"

namespace tevra::test {

inline void ResetLibraryState()
{
	ProbeMarker = 0;
	FlashIdBytes = {0, 0, 0};
	CommandNode = 0;
	MatchedControllerRow = 0;
}

} // namespace tevra::test
