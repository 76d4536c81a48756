// The simulated camera's whole state in one text file, so a sequence of runs acts on one camera.
//
//   tevra-sim-state 1                  magic and version
//   profile TC200                      controller profile name, or "none"
//   flash-part c22013-512k             catalog part
//   flash-protection 0x00              block-protect and SRWD bits of the status register
//   flash 0x000000 5456465700000100... up to 32 bytes at an address; bytes no line names
//                                      are erased (0xFF)
//   sensor 0x6C 0x3000 2A71...         up to 32 sensor registers from a register address
//   end                                the last line; a file without it was cut short
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tevra::sim {
class Board;
}

namespace tevra::tool {

struct SensorBytes {
	uint8_t slave;
	uint16_t first;
	std::vector<uint8_t> bytes;
};

struct SimState {
	std::string profile; // a profile name, or "none"
	std::string part;
	uint8_t protection = 0;
	std::vector<uint8_t> flash; // the whole part
	std::vector<SensorBytes> sensors;
};

// Throws UsageError naming the file and line when it is unreadable or not a state file.
SimState ReadSimState(const std::string &path);
// False when the file could not be written; an earlier file stays whole until the new one is.
bool WriteSimState(const std::string &path, const SimState &state);

SimState CaptureSimState(sim::Board &board, const std::string &profile);
// Throws UsageError when the state names a sensor or register the board does not have.
void ApplySimState(const SimState &state, sim::Board &board, const std::string &path);

} // namespace tevra::tool
