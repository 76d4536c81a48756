// The controller profiles: ROM, ChipId and firmware facts of each supported model, as a table.
#include "sim/controller_profiles.h"

#include <cctype>
#include <cstdlib>

namespace tevra::sim {

namespace {

// Where each family's firmware keeps its write-protect configuration byte.
struct WriteProtectConfigLocation {
	uint8_t chipId;
	uint16_t address;
};
constexpr WriteProtectConfigLocation WriteProtectConfigLocations[] = {
    {.chipId = 0x16, .address = 0x5834}, {.chipId = 0x32, .address = 0xC034},
    {.chipId = 0x75, .address = 0xC034}, {.chipId = 0x76, .address = 0xC034},
    {.chipId = 0x33, .address = 0x000F},
};
constexpr uint16_t DefaultWriteProtectConfigAddress = 0x8034; // every other family

// Expands a compact table of controller models into full ControllerProfile records and finds them
// by row or name. BuildProfiles copies what differs between models from the table and fills in the
// settings that all of them share. The list is built on first use and then kept for the life of
// the program, so references and pointers into it stay valid. A profile's index in the list equals
// its row number, and the lookups rely on that.
struct ProfileEntry {
	// Differs from modelId where one model has several rows: TB100-R2 still reports TB100 in its
	// ROM.
	const char *name;
	uint16_t romIdAddress;
	const char *modelId; // five characters
	uint8_t romRevision;
	// Copied in this order to the last two bytes of the ROM block.
	uint8_t build[2];
	uint8_t chipId;
	uint16_t flashTypeRegister;
	uint8_t flashTypeCode;
	// When true, the firmware programs only after the unlock key and takes its opcodes from
	// registers.
	bool opcodeRegisters;
};

// Row order. Models whose later ROMs carry a higher revision than their row asks for run one.
// TK900 is a TK100 die with its own ChipId: its ROM is the TK100's.
// clang-format off
constexpr ProfileEntry Entries[] = {
	{"TA100",    0x9FF8, "TA100", 0x01, {0x09, 0x14}, 0x15, 0x03C5, 1,  false}, // 0
	{"TA200",    0x9FF8, "TA200", 0x04, {0x10, 0x22}, 0x16, 0x031D, 1,  false}, // 1
	{"TB100",    0x9FF8, "TB100", 0x01, {0x10, 0x05}, 0x22, 0x0530, 1,  false}, // 2
	{"TB100-R2", 0x9FF8, "TB100", 0x02, {0x11, 0x19}, 0x22, 0x05F0, 1,  false}, // 3
	{"TB200",    0xD2B2, "TB200", 0x01, {0x11, 0x02}, 0x23, 0x0530, 1,  false}, // 4
	{"TB200-R2", 0xDFF8, "TB200", 0x02, {0x11, 0x30}, 0x23, 0x05E0, 1,  false}, // 5
	{"TB200-R3", 0xDFF8, "TB200", 0x05, {0x12, 0x11}, 0x23, 0x05F0, 1,  false}, // 6
	{"TC100",    0xDFF8, "TC100", 0x01, {0x12, 0x07}, 0x25, 0x05F0, 1,  false}, // 7
	{"TC200",    0xDFF8, "TC200", 0x01, {0x13, 0x15}, 0x32, 0x05F0, 1,  true},  // 8
	{"TD100",    0xBFF8, "TD100", 0x01, {0x13, 0x28}, 0x33, 0x05F0, 7,  false}, // 9
	{"TD200",    0xBFF8, "TD200", 0x01, {0x14, 0x03}, 0x40, 0x0690, 10, false}, // 10
	{"TD200-R2", 0xBFF8, "TD200", 0x03, {0x14, 0x21}, 0x40, 0x05F0, 1,  false}, // 11
	{"TE300",    0xBFF8, "TE300", 0x01, {0x15, 0x09}, 0x56, 0x05F0, 13, true},  // 12
	{"TC100-R2", 0xBFF8, "TC100", 0x02, {0x15, 0x17}, 0x25, 0x05F0, 1,  true},  // 13
	{"TF300",    0xBFF8, "TF300", 0x01, {0x15, 0x33}, 0x57, 0x05F0, 13, true},  // 14
	{"TG100",    0xBFF8, "TG100", 0x01, {0x16, 0x04}, 0x60, 0x05F0, 1,  true},  // 15
	{"TH1A0",    0xBFF8, "TH1A0", 0x01, {0x16, 0x12}, 0x71, 0x05F0, 1,  true},  // 16
	{"TJ100",    0xBFF8, "TJ100", 0x01, {0x16, 0x26}, 0x75, 0x05F0, 1,  true},  // 17
	{"TJ100-R2", 0xBFF8, "TJ100", 0x02, {0x17, 0x08}, 0x75, 0x05F0, 1,  true},  // 18
	{"TJ200",    0xBFF8, "TJ200", 0x01, {0x17, 0x20}, 0x76, 0x05F0, 1,  true},  // 19
	{"TK100",    0xBFF8, "TK100", 0x01, {0x17, 0x41}, 0x88, 0x05F0, 1,  true},  // 20
	{"TK900",    0xBFF8, "TK100", 0x01, {0x17, 0x41}, 0x89, 0x05F0, 1,  true},  // 21
	{"TL0B0",    0xBFF8, "TL0B0", 0x01, {0x18, 0x02}, 0x70, 0x05F0, 1,  true},  // 22
	{"TL5B0",    0xBFF8, "TL5B0", 0x01, {0x18, 0x02}, 0x72, 0x05F0, 1,  true},  // 23
	{"TM0B0",    0xBFF8, "TM0B0", 0x01, {0x18, 0x15}, 0x80, 0x05F0, 1,  true},  // 24
	{"TM5B0",    0xBFF8, "TM5B0", 0x01, {0x18, 0x15}, 0x82, 0x05F0, 1,  true},  // 25
	{"TN100",    0xC7F8, "TN100", 0x01, {0x18, 0x30}, 0x90, 0x05F0, 1,  true},  // 26
	{"TN100-R2", 0xC7F8, "TN100", 0x03, {0x19, 0x11}, 0x90, 0x05F0, 1,  true},  // 27
	{"TH2A0",    0xAFF8, "TH2A0", 0x01, {0x19, 0x23}, 0x91, 0x05F0, 1,  true},  // 28
	{"TH3A0",    0xAFF8, "TH3A0", 0x01, {0x19, 0x23}, 0x92, 0x05F0, 1,  true},  // 29
	{"TH1A0-N",  0xAFF8, "TH1A0", 0x01, {0x19, 0x23}, 0x71, 0x05F0, 1,  true},  // 30
	{"TP100",    0xAFF8, "TP100", 0x01, {0x20, 0x06}, 0x93, 0x05F0, 1,  true},  // 31
	{"TQ100",    0x9FF8, "TQ100", 0x01, {0x20, 0x14}, 0x94, 0x05F0, 1,  true},  // 32
	{"TR100",    0xAFF8, "TR100", 0x01, {0x20, 0x29}, 0x95, 0x05F0, 1,  true},  // 33
	{"TS100",    0xAFF8, "TS100", 0x01, {0x21, 0x10}, 0x96, 0x05F0, 1,  true},  // 34
};
// clang-format on

// Pin 1, level code 2: the firmware drives WP# high, releasing the flash.
constexpr uint8_t WriteProtectOnPinOneHigh = 0x12;

// Walks the table in order, so moving or inserting a row renumbers those after it, and DefaultRow
// has to follow.
std::vector<ControllerProfile> BuildProfiles()
{
	std::vector<ControllerProfile> profiles;
	int row = 0;
	for (const ProfileEntry &entry : Entries) {
		ControllerProfile profile{};
		profile.name = entry.name;
		profile.row = row++;
		profile.romIdAddress = entry.romIdAddress;
		// The block is five id characters, the revision and two build bytes, with no terminator.
		// Row 8 gives T, C, 2, 0, 0, then 0x01, 0x13, 0x15. A model id shorter than five
		// characters would break this loop.
		for (unsigned i = 0; i < 5; ++i)
			profile.romIdBlock[i] = uint8_t(entry.modelId[i]);
		profile.romIdBlock[5] = entry.romRevision;
		profile.romIdBlock[6] = entry.build[0];
		profile.romIdBlock[7] = entry.build[1];
		profile.chipId = entry.chipId;
		// The same value as chipId, so the register shows the same id whether its source bit is
		// set or clear.
		profile.chipIdSourceCleared = entry.chipId;
		profile.flashTypeRegister = entry.flashTypeRegister;
		profile.flashTypeCode = entry.flashTypeCode;
		profile.writeProtectConfig = WriteProtectOnPinOneHigh;
		profile.opcodeRegisters = entry.opcodeRegisters;
		profile.featureBitsStick = false;
		// No bit set, so the board level of each GPIO pin is low.
		profile.pinsPulledHigh = 0x00;
		profiles.push_back(profile);
	}
	return profiles;
}

// Sizes are compared first, so a prefix such as TB200 doesn't match TB200-R2 and the loop can't
// run past b. The casts matter because toupper is undefined for negative char values.
bool SameName(const std::string &a, const std::string &b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); ++i)
		if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i]))
			return false;
	return true;
}

constexpr int DefaultRow = 8; // TC200: opcode registers, ROM at the third address

} // namespace

const std::vector<ControllerProfile> &ControllerProfiles()
{
	// A function-local static is initialised once, even when several threads make the first call
	// together.
	static const std::vector<ControllerProfile> profiles = BuildProfiles();
	return profiles;
}

// at() throws std::out_of_range for a bad row. A negative row turns into a huge size_t and throws
// too.
const ControllerProfile &ControllerProfileForRow(int row)
{
	return ControllerProfiles().at(size_t(row));
}

// Names are tried before numbers, and the result points into the shared list, so the caller must
// not free it.
const ControllerProfile *FindControllerProfile(const std::string &nameOrRow)
{
	for (const ControllerProfile &profile : ControllerProfiles())
		if (SameName(profile.name, nameOrRow))
			return &profile;
	char *end = nullptr;
	long row = std::strtol(nameOrRow.c_str(), &end, 10);
	// The whole text must be a number: "8" finds TC200, "8x" stops at the x and gives null, and
	// "35" is one past the last row. The empty check is needed because strtol would yield 0 there,
	// which is a valid row. A number too big for long is clamped by strtol and fails the upper
	// bound.
	if (nameOrRow.empty() || *end != '\0' || row < 0 ||
	    row >= long(ControllerProfiles().size()))
		return nullptr;
	return &ControllerProfiles()[size_t(row)];
}

const ControllerProfile &DefaultControllerProfile()
{
	return ControllerProfileForRow(DefaultRow);
}

uint16_t WriteProtectConfigAddress(uint8_t chipId)
{
	for (const WriteProtectConfigLocation &location : WriteProtectConfigLocations)
		if (location.chipId == chipId)
			return location.address;
	return DefaultWriteProtectConfigAddress;
}

} // namespace tevra::sim
