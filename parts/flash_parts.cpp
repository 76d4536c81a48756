// FlashParts: one record per real part, each with the datasheet its facts come from.
#include "parts/flash_parts.h"

#include <algorithm>
#include <optional>

namespace tevra::parts {

namespace {

using namespace typical;

// Stands before a manufacturer id of the second bank.
constexpr uint8_t ContinuationCode = 0x7F;

// Each record gives the facts of the datasheet of the part that answers its ids, as the
// open-source SPI flash programmers' chip tables collect them: sizes, erasers, page,
// status bits. Facts no table gives (times, protect units of graded ranges) are typical
// of the part's kind.
std::vector<FlashPart> BuildTable()
{
	return {
	    // Source: the datasheet of the part answering C2 20 10.
	    {.name = "c22010-64k",
	     .jedecId = {0xC2, 0x20, 0x10},
	     .addressedId = {0xC2, 0x05},
	     .signature = {0x05},
	     .size = 64 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Sector, HalfBlock64, Block64}, 64 * KiB)},
	    // Source: the datasheet of the part answering C2 22 10. Its page program buffer
	    // holds 32 bytes.
	    {.name = "c22210-64k",
	     .jedecId = {0xC2, 0x22, 0x10},
	     .addressedId = {0xC2, 0x35},
	     .signature = {0x35},
	     .size = 64 * KiB,
	     .pageSize = 32,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Sector, HalfBlock64, Block64}, 64 * KiB)},
	    // Source: the datasheet of the part answering C2 20 13.
	    {.name = "c22013-512k",
	     .jedecId = {0xC2, 0x20, 0x13},
	     .addressedId = {0xC2, 0x12},
	     .signature = {0x12},
	     .size = 512 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 64 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Sector, Block64}, 512 * KiB)},
	    // Source: the datasheet of the part answering 1F 65 01; this maker's id sits in the
	    // first bank and needs no continuation code. BP0 guards the whole part, bit 4 shows
	    // WP#, bit 5 flags a failed erase or program, and bit 7 is SPRL.
	    {.name = "1f6501-64k",
	     .jedecId = {0x1F, 0x65, 0x01},
	     .size = 64 * KiB,
	     .protectBits = OneProtectBit,
	     .protectUnit = 64 * KiB,
	     .lock = StatusLock::UntilCleared,
	     .pinStatusBit = 0x10,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases(
	         {Sector, HalfBlock32, Block32}, 64 * KiB,
	         {opcode::ChipErase, opcode::AlternateChipErase, opcode::OldChipErase})},
	    // Source: the datasheet of the part answering 7F 9D 20: the maker's id in the second
	    // bank, so a continuation code comes first. It erases 4 KiB with 0xD7 and with 0x20.
	    {.name = "9d207c-64k",
	     .jedecId = {0x7F, 0x9D, 0x20},
	     .size = 64 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({AlternateSector, Sector, Block32}, 64 * KiB)},
	    // Source: the datasheet of the part answering 0xAB with 9D 7B 7F. It predates 0x9F
	    // and has no 0x20.
	    {.name = "9d7b-64k",
	     .signature = {0x9D, 0x7B, 0x7F},
	     .size = 64 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({AlternateSector, Block32}, 64 * KiB)},
	    // Source: the datasheet of the part answering 0x90 with BF 48 (not the A version):
	    // byte programming and auto-address-increment, no 0x9F, a status write opened by
	    // 0x50 alone, the whole part protected at power-up, and no 0xD8 or 0xC7.
	    {.name = "bf48-64k",
	     .addressedId = {0xBF, 0x48},
	     .signature = {0xBF, 0x48},
	     .size = 64 * KiB,
	     .byteProgram = true,
	     .writeStatusNeedsEnable = true,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .powerUpStatus = TwoProtectBits,
	     .programTime = ByteProgramTime,
	     .erasers =
	         WithChipErases({{opcode::SectorErase, 4 * KiB, ByteProgramPartEraseTime},
	                         {opcode::HalfBlockErase, 32 * KiB, ByteProgramPartEraseTime}},
	                        64 * KiB, {opcode::ChipErase})},
	    // Source: the datasheet of the part answering C8 40 10: BP0-4, no 0xD8.
	    {.name = "c84010-64k",
	     .jedecId = {0xC8, 0x40, 0x10},
	     .addressedId = {0xC8, 0x05},
	     .signature = {0x05},
	     .size = 64 * KiB,
	     .protectBits = FiveProtectBits,
	     .protectUnit = 4 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Sector, HalfBlock32}, 64 * KiB)},
	    // Source: the datasheet of the part answering EF 30 10: any block-protect value
	    // guards the whole part.
	    {.name = "ef3010-64k",
	     .jedecId = {0xEF, 0x30, 0x10},
	     .addressedId = {0xEF, 0x05},
	     .signature = {0x05},
	     .size = 64 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 64 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Sector, HalfBlock32, Block64}, 64 * KiB)},
	    // Source: the datasheet of the part answering C8 40 13: BP0-4.
	    {.name = "c84013-512k",
	     .jedecId = {0xC8, 0x40, 0x13},
	     .addressedId = {0xC8, 0x12},
	     .signature = {0x12},
	     .size = 512 * KiB,
	     .protectBits = FiveProtectBits,
	     .protectUnit = 64 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Sector, Block64}, 512 * KiB)},
	    // Source: the datasheet of the part answering 20 20 11: erased only in 32 KiB
	    // sectors with 0xD8, no 0x20.
	    {.name = "202011-128k",
	     .jedecId = {0x20, 0x20, 0x11},
	     .signature = {0x10},
	     .size = 128 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 32 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Block32}, 128 * KiB)},
	    // Source: the datasheet of the part answering EF 30 11: BP0-1 guard the top 64 KiB
	    // (value 1) or all of it, TB (bit 5) the bottom instead, SRP in bit 7.
	    {.name = "ef3011-128k",
	     .jedecId = {0xEF, 0x30, 0x11},
	     .addressedId = {0xEF, 0x10},
	     .signature = {0x10},
	     .size = 128 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 64 * KiB,
	     .bottomBit = 0x20,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Sector, HalfBlock32, Block64}, 128 * KiB)},
	    // Source: the datasheet of the part answering C8 40 11, whose id matches no row of
	    // the library's table: BP0-4.
	    {.name = "c84011-128k",
	     .jedecId = {0xC8, 0x40, 0x11},
	     .addressedId = {0xC8, 0x10},
	     .signature = {0x10},
	     .size = 128 * KiB,
	     .protectBits = FiveProtectBits,
	     .protectUnit = 8 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Sector, Block64}, 128 * KiB)},
	};
}

// The bytes the library keeps of an answer, which repeats while clocked.
std::optional<IdBytes> AnswerGives(const std::vector<uint8_t> &answer, size_t deviceIds)
{
	if (answer.empty())
		return std::nullopt;
	size_t next = 0;
	auto receive = [&]() { return answer[next++ % answer.size()]; };
	IdBytes bytes{};
	bytes.manufacturerId = receive();
	if (bytes.manufacturerId == ContinuationCode)
		bytes.manufacturerId = receive();
	bytes.deviceId1 = receive();
	bytes.deviceId2 = deviceIds == 2 ? receive() : NoSecondDeviceId;
	return bytes;
}

} // namespace

namespace typical {

std::vector<FlashEraser> WithChipErases(std::vector<FlashEraser> erasers, uint32_t size,
                                        std::vector<uint8_t> chipOpcodes)
{
	for (uint8_t op : chipOpcodes)
		erasers.push_back({op, size, ChipEraseTime, true});
	return erasers;
}

} // namespace typical

const std::vector<FlashPart> &FlashParts()
{
	static const std::vector<FlashPart> table = BuildTable();
	return table;
}

const FlashPart *FindFlashPart(const std::string &name)
{
	for (const FlashPart &part : FlashParts())
		if (part.name == name)
			return &part;
	return nullptr;
}

std::vector<IdBytes> IdBytesOf(const FlashPart &part)
{
	std::vector<IdBytes> found;
	if (auto bytes = AnswerGives(part.jedecId, 2))
		found.push_back(*bytes);
	for (const std::vector<uint8_t> *answer :
	     {&part.shortId, &part.addressedId, &part.signature})
		if (auto bytes = AnswerGives(*answer, 1))
			found.push_back(*bytes);
	return found;
}

const FlashPart *FindFlashPartById(uint8_t manufacturerId, uint8_t deviceId1, uint8_t deviceId2)
{
	const IdBytes wanted{manufacturerId, deviceId1, deviceId2};
	for (const FlashPart &part : FlashParts())
		if (AnswerGives(part.jedecId, 2) == wanted)
			return &part;
	for (const FlashPart &part : FlashParts())
		for (const std::vector<uint8_t> *answer :
		     {&part.shortId, &part.addressedId, &part.signature})
			if (AnswerGives(*answer, 1) == wanted)
				return &part;
	return nullptr;
}

const FlashEraser *FindEraser(const FlashPart &part, uint8_t opcode)
{
	for (const FlashEraser &eraser : part.erasers)
		if (eraser.opcode == opcode)
			return &eraser;
	return nullptr;
}

uint32_t LargestKnownEraseUnit(uint8_t opcode)
{
	uint32_t largest = 0;
	for (const FlashPart &part : FlashParts()) {
		const FlashEraser *eraser = FindEraser(part, opcode);
		if (eraser && !eraser->wholePart)
			largest = std::max(largest, eraser->blockSize);
	}
	return largest;
}

uint8_t WritableStatusBits(const FlashPart &part)
{
	return uint8_t(part.protectBits | part.bottomBit | FlashStatusLockBit);
}

ProtectedRange ProtectedBytes(const FlashPart &part, uint8_t status)
{
	if (!part.protectBits)
		return {};
	unsigned shift = 0;
	while (!((part.protectBits >> shift) & 1))
		++shift;
	const unsigned level = (status & part.protectBits) >> shift;
	if (level == 0)
		return {};
	uint64_t guarded = part.size;
	if (level - 1 < 32)
		guarded = std::min<uint64_t>(part.size, uint64_t(part.protectUnit) << (level - 1));
	if (status & part.bottomBit)
		return {0, uint32_t(guarded)};
	return {uint32_t(part.size - guarded), part.size};
}

} // namespace tevra::parts
