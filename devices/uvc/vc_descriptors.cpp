// ParseVideoControl: a bounds-checked walk over USB descriptors to the VideoControl entities.
#include "devices/uvc/vc_descriptors.h"

#include <cstdio>

#include "devices/uvc/uvc_constants.h"

namespace tevra::uvc {

namespace {

// Standard interface descriptor fields.
constexpr unsigned InterfaceLength = 9;
constexpr unsigned InterfaceNumberOffset = 2;
constexpr unsigned InterfaceAlternateOffset = 3;
constexpr unsigned InterfaceClassOffset = 5;
constexpr unsigned InterfaceSubclassOffset = 6;

// Class-specific VideoControl descriptors: the subtype, then the entity id.
constexpr unsigned SubtypeOffset = 2;
constexpr unsigned EntityIdOffset = 3;
constexpr unsigned TerminalTypeOffset = 4;
constexpr unsigned InputTerminalMinimumLength = 8;
constexpr unsigned OutputTerminalMinimumLength = 9;
// Selector unit: bNrInPins at 4, then the source ids and iSelector.
constexpr unsigned SelectorPinsOffset = 4;
constexpr unsigned SelectorFixedLength = 6;
// Processing unit: bControlSize at 7, then bmControls and iProcessing.
constexpr unsigned ProcessingControlSizeOffset = 7;
constexpr unsigned ProcessingFixedLength = 9;
constexpr unsigned EncodingMinimumLength = 4;
// Extension unit: the 16-byte GUID, bNumControls, then bNrInPins (21), the source ids,
// bControlSize, bmControls, iExtension.
constexpr unsigned GuidLength = 16;
constexpr unsigned ExtensionPinsOffset = ExtensionUnitGuidOffset + GuidLength + 1;
constexpr unsigned ExtensionSourcesOffset = ExtensionPinsOffset + 1;

struct Walk {
	const uint8_t *data;
	size_t length;
	VideoControlParse result;

	// Entities gathered before the bad descriptor are dropped, so a failed parse does not hand out
	// a partial list.
	VideoControlParse fail(size_t at, const std::string &what)
	{
		result.ok = false;
		result.error = "descriptor at byte " + std::to_string(at) + ": " + what;
		result.control.entities.clear();
		return result;
	}
};

uint16_t Le16(const uint8_t *p)
{
	return uint16_t(p[0] | p[1] << 8);
}

// The first three fields are stored little-endian and the last eight bytes in plain order: 59 55
// 59 32 at the start becomes Data1 0x32595559.
GUID ReadGuid(const uint8_t *p)
{
	GUID guid{};
	guid.Data1 = uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
	guid.Data2 = Le16(p + 4);
	guid.Data3 = Le16(p + 6);
	for (unsigned i = 0; i < 8; ++i)
		guid.Data4[i] = p[8 + i];
	return guid;
}

// The entity one class-specific descriptor declares; false with `error` set when it lies
// about its own size. Descriptors that declare no entity leave `isEntity` false.
bool ReadEntity(const uint8_t *d, unsigned length, VcEntity &entity, bool &isEntity,
                std::string &error)
{
	isEntity = false;
	// Too short to hold a subtype: skipped as no entity, not reported as an error.
	if (length < SubtypeOffset + 1)
		return true;
	auto needs = [&](unsigned minimum, const char *name) {
		if (length >= minimum)
			return true;
		error = std::string(name) + " of " + std::to_string(length) + " bytes needs " +
		        std::to_string(minimum);
		return false;
	};
	switch (d[SubtypeOffset]) {
	case VcInputTerminal:
		if (!needs(InputTerminalMinimumLength, "input terminal"))
			return false;
		entity.kind = EntityKind::InputTerminal;
		entity.terminalType = Le16(d + TerminalTypeOffset);
		break;
	case VcOutputTerminal:
		if (!needs(OutputTerminalMinimumLength, "output terminal"))
			return false;
		entity.kind = EntityKind::OutputTerminal;
		entity.terminalType = Le16(d + TerminalTypeOffset);
		break;
	case VcSelectorUnit:
		// The first check makes the pin count readable, and only then does the second use it: 2
		// pins need 6 + 2 = 8 bytes.
		if (!needs(SelectorPinsOffset + 1, "selector unit") ||
		    !needs(SelectorFixedLength + d[SelectorPinsOffset], "selector unit"))
			return false;
		entity.kind = EntityKind::Selector;
		break;
	case VcProcessingUnit:
		// Same two steps as the selector unit: a bControlSize of 2 needs 9 + 2 = 11 bytes.
		if (!needs(ProcessingControlSizeOffset + 1, "processing unit") ||
		    !needs(ProcessingFixedLength + d[ProcessingControlSizeOffset],
		           "processing unit"))
			return false;
		entity.kind = EntityKind::Processing;
		break;
	case VcEncodingUnit:
		if (!needs(EncodingMinimumLength, "encoding unit"))
			return false;
		entity.kind = EntityKind::Encoding;
		break;
	case VcExtensionUnit: {
		if (!needs(ExtensionUnitMinimumLength, "extension unit"))
			return false;
		// The pin count shifts everything after the source ids, so the length is checked again
		// before each field it moves. With 1 pin, bControlSize sits at 23 and 25 bytes are needed;
		// if it reads 2, the whole descriptor needs 27.
		const unsigned pins = d[ExtensionPinsOffset];
		const unsigned sizeAt = ExtensionSourcesOffset + pins;
		// bControlSize, bmControls and iExtension must all lie inside bLength.
		if (!needs(sizeAt + 2, "extension unit"))
			return false;
		const unsigned controlSize = d[sizeAt];
		if (!needs(sizeAt + 2 + controlSize, "extension unit"))
			return false;
		entity.kind = EntityKind::Extension;
		entity.guid = ReadGuid(d + ExtensionUnitGuidOffset);
		// Control bytes are little-endian, so 03 01 sets bits 0x0103. Bytes beyond the width of
		// entity.controls are ignored.
		for (unsigned i = 0; i < controlSize && i < sizeof(entity.controls); ++i)
			entity.controls |= uint32_t(d[sizeAt + 1 + i]) << (8 * i);
		break;
	}
	// The header and unknown subtypes pass without an error and add no entity.
	default:
		return true;
	}
	// Every case above has checked for at least 4 bytes, so the id at byte 3 is readable.
	entity.id = d[EntityIdOffset];
	isEntity = true;
	return true;
}

} // namespace

// Steps from descriptor to descriptor by bLength, collecting entities from the first matching
// VideoControl interface. The first malformed descriptor met ends the parse with an error naming
// its byte offset.
VideoControlParse ParseVideoControl(const uint8_t *data, size_t length, int interfaceNumber)
{
	Walk walk{data, length, {}};
	bool inside = false; // within the wanted VideoControl interface
	bool found = false;
	for (size_t at = 0; at < length;) {
		// Type and length take two bytes. The loop condition keeps at below length, so the
		// subtraction cannot wrap.
		if (length - at < 2)
			return walk.fail(at, "one byte left where a descriptor starts");
		const unsigned size = data[at];
		const uint8_t type = data[at + 1];
		// A zero bLength would never advance the walk.
		if (size < 2)
			return walk.fail(at, "bLength " + std::to_string(size) + " is too small");
		if (size > length - at)
			return walk.fail(at, "bLength " + std::to_string(size) +
			                         " runs past the end (" +
			                         std::to_string(length - at) + " bytes left)");
		const uint8_t *d = data + at;
		if (type == DescriptorInterface) {
			if (size < InterfaceLength)
				return walk.fail(at, "interface descriptor of " +
				                         std::to_string(size) + " bytes");
			// Descriptors after this point are not examined, so damage there does not fail the
			// parse.
			if (found && inside)
				break; // the next interface: the VideoControl one is complete
			// Only alternate setting 0 counts; AnyInterface accepts whatever number comes first.
			const bool vc = d[InterfaceClassOffset] == ClassVideo &&
			                d[InterfaceSubclassOffset] == SubclassVideoControl &&
			                d[InterfaceAlternateOffset] == 0 &&
			                (interfaceNumber == AnyInterface ||
			                 d[InterfaceNumberOffset] == interfaceNumber);
			inside = vc && !found;
			if (inside) {
				found = true;
				walk.result.control.interfaceNumber = d[InterfaceNumberOffset];
			}
		} else if (type == DescriptorClassInterface && inside) {
			// Being inside the wanted interface matters because VideoStreaming descriptors share
			// this type and reuse subtypes: 0x05 is a frame there but a processing unit here.
			VcEntity entity;
			bool isEntity = false;
			std::string error;
			if (!ReadEntity(d, size, entity, isEntity, error))
				return walk.fail(at, error);
			if (isEntity) {
				if (entity.id == 0)
					return walk.fail(at, "entity id 0 is the interface's own");
				// Requests address a unit by id alone, so a duplicate would be ambiguous.
				for (const VcEntity &other : walk.result.control.entities)
					if (other.id == entity.id)
						return walk.fail(at, "entity id " +
						                         std::to_string(entity.id) +
						                         " is declared twice");
				// Descriptor order must be kept: MakeNodes numbers its nodes by position in this
				// list.
				walk.result.control.entities.push_back(entity);
			}
		}
		at += size;
	}
	// Empty input also ends here, whereas a matching interface that declares no entities succeeds.
	if (!found)
		return walk.fail(length, interfaceNumber == AnyInterface
		                             ? std::string("no VideoControl interface")
		                             : "no VideoControl interface " +
		                                   std::to_string(interfaceNumber));
	walk.result.ok = true;
	return walk.result;
}

// The braced text is 38 characters, which with its terminator fits the 40-byte buffer.
std::string GuidText(const GUID &guid)
{
	char text[40];
	std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
	              unsigned(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
	              guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
	              guid.Data4[7]);
	return text;
}

} // namespace tevra::uvc
