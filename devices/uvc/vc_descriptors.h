// The VideoControl interface's terminals and units, read from a device's USB descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ks_types.h"

namespace tevra::uvc {

enum class EntityKind { InputTerminal, OutputTerminal, Selector, Processing, Extension, Encoding };

// One terminal or unit, as its class-specific descriptor declares it.
struct VcEntity {
	EntityKind kind = EntityKind::InputTerminal;
	uint8_t id = 0;
	uint16_t terminalType = 0; // terminals only
	GUID guid{};               // extension units only: guidExtensionCode
	uint32_t controls = 0;     // extension units only: bmControls bit n-1 is selector n
};

struct VideoControl {
	uint8_t interfaceNumber = 0;
	std::vector<VcEntity> entities; // in the order of their descriptors
};

struct VideoControlParse {
	bool ok = false;
	std::string error; // why the descriptors could not be read, when !ok
	VideoControl control;
};

// Anything other than this: the first VideoControl interface of the descriptors.
constexpr int AnyInterface = -1;

// Reads the VideoControl interface `interfaceNumber` from a run of descriptors: the device
// descriptor and configuration descriptors as the kernel keeps them, or one configuration.
// Every descriptor is checked against its bLength and against the end of the run; one that
// claims more than it holds ends the parse with an error naming it.
VideoControlParse ParseVideoControl(const uint8_t *data, size_t length,
                                    int interfaceNumber = AnyInterface);

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case, as Windows writes a GUID.
std::string GuidText(const GUID &guid);

} // namespace tevra::uvc
