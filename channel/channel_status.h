// ChannelStatus: the result of the channel operations, 0 for success.
#pragma once

#include <cstdint>

namespace tevra {

using ChannelStatus = int32_t;
constexpr ChannelStatus ChannelOk = 0;
// Reported when there is no device or it lacks the interface the channel needs.
constexpr ChannelStatus ChannelUnavailable = 1;

} // namespace tevra
