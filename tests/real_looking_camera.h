// A simulated board that the tool knows only by its COM object, as it knows a real camera.
#pragma once

#include "sim/board.h"
#include "tools/tevra/cameras/device.h"

namespace tevra::tool {

// Nothing says it is simulated: no clock, no count, no fitted part of its own.
class RealLookingCamera : public Device
{
public:
	explicit RealLookingCamera(sim::Board &board) : board_(board) {}
	void *object() override { return board_.device(); }

private:
	sim::Board &board_;
};

} // namespace tevra::tool
