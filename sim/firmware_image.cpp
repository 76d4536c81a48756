// MakeFirmwareImage: a header the tool can recognise, then a pattern that shows misplaced bytes.
#include "sim/firmware_image.h"

#include <algorithm>

namespace tevra::sim {

namespace {
constexpr size_t HeaderLength = 16;
constexpr uint32_t ImageVersion = 0x00010000;

void PutLittleEndian32(std::vector<uint8_t> &image, size_t offset, uint32_t value)
{
	for (unsigned i = 0; i < 4; ++i)
		image[offset + i] = uint8_t(value >> (8 * i));
}
} // namespace

std::vector<uint8_t> MakeFirmwareImage()
{
	std::vector<uint8_t> image(FirmwareImageLength);
	std::copy(std::begin(FirmwareImageMagic), std::end(FirmwareImageMagic), image.begin());
	uint32_t checksum = 0;
	for (size_t i = HeaderLength; i < image.size(); ++i) {
		// Low byte of the address plus its page number: every page differs from its
		// neighbours.
		image[i] = uint8_t(i + (i >> 8));
		checksum += image[i];
	}
	PutLittleEndian32(image, 4, ImageVersion);
	PutLittleEndian32(image, 8, uint32_t(image.size() - HeaderLength));
	PutLittleEndian32(image, 12, checksum);
	return image;
}

} // namespace tevra::sim
