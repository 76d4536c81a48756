// MakeFirmwareImage: a header the tool can recognise, then a pattern that shows misplaced bytes.
#include "sim/firmware_image.h"

#include <algorithm>

namespace tevra::sim {

namespace {

void PutLittleEndian32(std::vector<uint8_t> &image, size_t offset, uint32_t value)
{
	for (unsigned i = 0; i < 4; ++i)
		image[offset + i] = uint8_t(value >> (8 * i));
}
} // namespace

std::vector<uint8_t> MakeFirmwareImage()
{
	return MakeFirmwareImage(FirmwareImageVersion, FirmwareImageLength);
}

std::vector<uint8_t> MakeFirmwareImage(uint32_t version, uint32_t length)
{
	std::vector<uint8_t> image(std::max(length, FirmwareImageHeaderLength));
	const uint8_t shift = uint8_t(version);
	std::copy(std::begin(FirmwareImageMagic), std::end(FirmwareImageMagic), image.begin());
	uint32_t checksum = 0;
	for (size_t i = FirmwareImageHeaderLength; i < image.size(); ++i) {
		// Low byte of the address plus its page number: every page differs from its
		// neighbours.
		image[i] = uint8_t(i + (i >> 8) + shift);
		checksum += image[i];
	}
	PutLittleEndian32(image, 4, version);
	PutLittleEndian32(image, 8, uint32_t(image.size() - FirmwareImageHeaderLength));
	PutLittleEndian32(image, 12, checksum);
	return image;
}

} // namespace tevra::sim
