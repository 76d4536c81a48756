// Builds USB descriptor runs of video-class cameras for the adapter tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "channel/extension_unit.h"
#include "devices/uvc/uvc_constants.h"

namespace tevra::test {

using Bytes = std::vector<uint8_t>;

// Another vendor's extension unit.
constexpr GUID OtherUnitGuid = {
    0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// Bytes is only an alias of a std::vector, so argument lookup does not find this operator; callers
// must be inside tevra::test. The two operands must be different vectors, since insert may not
// take a range from its own vector.
inline Bytes &operator+=(Bytes &a, const Bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// The left operand is a copy, so a named run can be extended many times without changing.
inline Bytes operator+(Bytes a, const Bytes &b)
{
	return a += b;
}

inline Bytes DeviceDescriptor()
{
	return {18,   uvc::DescriptorDevice,
	        0x00, 0x02,
	        0xEF, 0x02,
	        0x01, 64,
	        0x45, 0x0C,
	        0x66, 0x63,
	        0x00, 0x01,
	        1,    2,
	        3,    1};
}

// The configuration header; its wTotalLength is not checked by the parser.
inline Bytes ConfigurationHeader()
{
	return {9, uvc::DescriptorConfiguration, 0, 0, 2, 1, 0, 0x80, 50};
}

inline Bytes Interface(uint8_t number, uint8_t subclass, uint8_t alternate = 0)
{
	return {9, uvc::DescriptorInterface, number, alternate, 0, uvc::ClassVideo, subclass, 0, 0};
}

inline Bytes VcHeader()
{
	// 12 fixed bytes plus one for the single streaming interface listed, number 1, give the length
	// 13.
	return {13, uvc::DescriptorClassInterface, uvc::VcHeader, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 1,
	        1};
}

inline Bytes CameraTerminal(uint8_t id)
{
	return {18,
	        uvc::DescriptorClassInterface,
	        uvc::VcInputTerminal,
	        id,
	        0x01,
	        0x02,
	        0,
	        0,
	        0,
	        0,
	        0,
	        0,
	        0,
	        0,
	        3,
	        0,
	        0,
	        0};
}

inline Bytes ProcessingUnit(uint8_t id, uint8_t source)
{
	// The 2 at index 7 is the size of the control bitmap that follows; a test overwrites it by
	// that index.
	return {11,
	        uvc::DescriptorClassInterface,
	        uvc::VcProcessingUnit,
	        id,
	        source,
	        0,
	        0,
	        2,
	        0x7F,
	        0x15,
	        0};
}

inline Bytes SelectorUnit(uint8_t id, std::initializer_list<uint8_t> sources)
{
	// Five leading bytes, one per source and a closing string index: two sources give a length of
	// 8.
	Bytes d = {uint8_t(6 + sources.size()), uvc::DescriptorClassInterface, uvc::VcSelectorUnit,
	           id, uint8_t(sources.size())};
	d.insert(d.end(), sources.begin(), sources.end());
	d.push_back(0);
	return d;
}

inline Bytes ExtensionUnit(uint8_t id, const GUID &guid, uint8_t source, uint8_t controls)
{
	// 4 bytes here, 16 of GUID and 6 after it make 26. The pin count lands at index 21 and the
	// control size at 23, which tests overwrite by index, so keep the layout.
	Bytes d = {26, uvc::DescriptorClassInterface, uvc::VcExtensionUnit, id};
	// GUIDs travel with their three numbers little-endian, then the eight bytes.
	for (unsigned shift = 0; shift < 32; shift += 8)
		d.push_back(uint8_t(guid.Data1 >> shift));
	// Low byte first: 0x6311 goes out as 0x11, 0x63.
	d += Bytes{uint8_t(guid.Data2), uint8_t(guid.Data2 >> 8), uint8_t(guid.Data3),
	           uint8_t(guid.Data3 >> 8)};
	d.insert(d.end(), guid.Data4, guid.Data4 + 8);
	d += Bytes{4, 1, source, 1, controls, 0};
	return d;
}

inline Bytes OutputTerminal(uint8_t id, uint8_t source)
{
	return {9, uvc::DescriptorClassInterface, uvc::VcOutputTerminal, id, 0x01, 0x01, 0, source,
	        0};
}

// A VideoStreaming interface whose class-specific descriptors reuse the VideoControl subtypes.
inline Bytes StreamingInterface(uint8_t number)
{
	Bytes d = Interface(number, uvc::SubclassVideoStreaming);
	d += Bytes{
	    14, uvc::DescriptorClassInterface, uvc::VsInputHeader, 1, 0, 0, 0x81, 0, 4, 0, 0, 0, 1,
	    0};
	d += Bytes{27, uvc::DescriptorClassInterface, uvc::VsFormatUncompressed, 1, 1};
	// Pads the 5 bytes just added to the 27 that their bLength announces, so a parser can step
	// over them.
	d.resize(d.size() + 22, 0);
	return d;
}

// Selectors 1, 3 and 4 in bmControls.
constexpr uint8_t OurControls = 0x0D;

// The usual camera: device and configuration, IT 1, PU 2, XU 3 (ours), OT 4, then streaming.
inline Bytes UsualCamera()
{
	// The order fixes the node numbers that the tests rely on, and each unit names the one before
	// it as its source.
	Bytes d = DeviceDescriptor();
	d += ConfigurationHeader();
	d += Interface(0, uvc::SubclassVideoControl);
	d += VcHeader();
	d += CameraTerminal(1);
	d += ProcessingUnit(2, 1);
	d += ExtensionUnit(3, ExtensionUnitPropertySet, 2, OurControls);
	d += OutputTerminal(4, 3);
	d += StreamingInterface(1);
	return d;
}

} // namespace tevra::test
