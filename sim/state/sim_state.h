// The simulated camera's whole state in one text file, so a sequence of runs acts on one camera.
//
//   tevra-sim-state 1                  magic and version
//   profile TC200                      controller profile name, or "none"
//   flash-part c22013-512k             catalog part
//   flash-protection 0x00              block-protect and SRWD bits of the status register
//   flash 0x000000 5456465700000100... up to 32 bytes at an address; bytes no line names
//                                      are erased (0xFF)
//   sensor 0x6C 0x3000 2A71...         up to 32 sensor registers from a register address
//   reg 0x1000 AB...                   up to 32 controller registers from an address; those
//                                      no line names hold what a new camera holds
//   end                                the last line; a file without it was cut short
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tevra::sim {

class Board;

struct SensorBytes {
	uint8_t slave;
	uint16_t first;
	std::vector<uint8_t> bytes;
};

struct RegisterBytes {
	uint16_t first;
	std::vector<uint8_t> bytes;
};

// The controller's plain registers (those no hardware block serves), all 64 Ki of them.
using RegisterImage = std::vector<uint8_t>;

struct SimState {
	std::string profile; // a profile name, or "none"
	std::string part;
	uint8_t protection = 0;
	std::vector<uint8_t> flash; // the whole part
	std::vector<SensorBytes> sensors;
	std::vector<RegisterBytes> registers;
};

// Throws files::InputError naming the file and line when it is unreadable or not a state file.
SimState ReadSimState(const std::string &path);
// The file's text.
std::string SimStateText(const SimState &state);

// The plain registers of the board as they are now.
RegisterImage CaptureRegisters(Board &board);
// `initial`: the registers of a new camera of this profile; only those that differ are kept.
SimState CaptureSimState(Board &board, const std::string &profile, const RegisterImage &initial);
// Throws files::InputError when the state names a sensor or register the board does not have.
void ApplySimState(const SimState &state, Board &board, const std::string &path);
// A live camera takes up what another process saved in its state file, in place, since its
// objects are out: every plain register back to `initial`, a new camera's, then the state.
// Throws files::InputError when the file now holds a camera of another profile or part.
void RestoreSimState(const SimState &state, Board &board, const std::string &profile,
                     const RegisterImage &initial, const std::string &path);

} // namespace tevra::sim
