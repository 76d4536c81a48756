// A fuzz target's input as decisions taken in order, one byte each; zeros once it is used up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevra::test {

class FuzzInput
{
public:
	FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

	uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
	uint16_t u16() { return uint16_t(byte() | byte() << 8); }
	uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
	template <typename T, size_t N>
	T pick(const T (&choices)[N])
	{
		return choices[byte() % N];
	}
	bool done() const { return at_ >= size_; }

private:
	const uint8_t *data_;
	size_t size_;
	size_t at_ = 0;
};

} // namespace tevra::test
