// Big-endian fields of USB/IP messages, read and written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tevra::usbip {

inline uint32_t Get32(const uint8_t *bytes)
{
	return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
	       bytes[3];
}

inline uint16_t Get16(const uint8_t *bytes)
{
	return uint16_t(bytes[0] << 8 | bytes[1]);
}

inline void Put32(uint8_t *bytes, uint32_t value)
{
	bytes[0] = uint8_t(value >> 24);
	bytes[1] = uint8_t(value >> 16);
	bytes[2] = uint8_t(value >> 8);
	bytes[3] = uint8_t(value);
}

inline void Put16(uint8_t *bytes, uint16_t value)
{
	bytes[0] = uint8_t(value >> 8);
	bytes[1] = uint8_t(value);
}

inline void Append32(std::vector<uint8_t> &out, uint32_t value)
{
	out.resize(out.size() + 4);
	Put32(out.data() + out.size() - 4, value);
}

inline void Append16(std::vector<uint8_t> &out, uint16_t value)
{
	out.resize(out.size() + 2);
	Put16(out.data() + out.size() - 2, value);
}

} // namespace tevra::usbip
