// The simulated camera as the tool opens it: a model board behind a COM object, kept in the
// files its description names.
#pragma once

#include <memory>
#include <string>

#include "tools/tevra/cameras/device.h"
#include "tools/tevra/cameras/sim_device_options.h"

namespace tevra::sim {
class Board;
} // namespace tevra::sim

namespace tevra::tool {

// A Device like any other to the commands; only the sim commands, which act on the model,
// reach its board.
class SimulatedCamera : public Device
{
public:
	virtual sim::Board &board() = 0;
};

// The camera `options` describe, its Sleep on the virtual clock (or real time with
// clock=real), locked for this process while it is kept in a file, each request written to
// the trace that `global` names. Throws UsageError for files that cannot be read.
std::unique_ptr<SimulatedCamera> OpenSimulatedCamera(const SimDeviceOptions &options,
                                                     const GlobalOptions &global);

// The model behind `device` when it is the simulated camera (opening it if need be); null
// for any other camera.
sim::Board *SimulatedBoard(Device &device);

} // namespace tevra::tool
