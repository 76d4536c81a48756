// Stand-in flash parts of the model, and the catalog a board is fitted from by name.
#include "sim/stand_in_parts.h"

#include "parts/spi_nor_opcodes.h"

namespace tevra::sim {

namespace {

using namespace parts::typical;

// The bench part's answer to 0x9F: a maker whose rows in the controller's table take any
// second device byte (9D 20, 4 KiB sectors erased with 0xD7), and a capacity byte of 2^0x18.
constexpr uint8_t LargeBenchMaker = 0x9D;
constexpr uint8_t LargeBenchDevice = 0x20;
constexpr uint8_t LargeBenchCapacityCode = 0x18;
static_assert(uint32_t(1) << LargeBenchCapacityCode == LargeBenchPartSize);

// Each stand-in has the facts of a real part of its kind, with the ids of its row.
std::vector<parts::FlashPart> BuildStandIns()
{
	return {
	    // The 9D 10 row. It answers only 0xAB, manufacturer first; by this maker's numbering
	    // the id means 128 KiB.
	    {.name = "9d10-128k",
	     .signature = {0x9D, 0x10},
	     .size = 128 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 32 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({AlternateSector, Block32}, 128 * KiB)},
	    // The 8C 30 10 row.
	    {.name = "8c3010-64k",
	     .jedecId = {0x8C, 0x30, 0x10},
	     .size = 64 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Sector, Block32}, 64 * KiB)},
	    // The 5E 60 13 row.
	    {.name = "5e6013-512k",
	     .jedecId = {0x5E, 0x60, 0x13},
	     .addressedId = {0x5E, 0x12},
	     .signature = {0x12},
	     .size = 512 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 64 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = WithChipErases({Sector, Block64}, 512 * KiB)},
	};
}

std::vector<parts::FlashPart> BuildCatalog()
{
	std::vector<parts::FlashPart> catalog = parts::FlashParts();
	const std::vector<parts::FlashPart> &standIns = StandInParts();
	catalog.insert(catalog.end(), standIns.begin(), standIns.end());
	return catalog;
}

} // namespace

const std::vector<parts::FlashPart> &StandInParts()
{
	static const std::vector<parts::FlashPart> standIns = BuildStandIns();
	return standIns;
}

bool IsStandIn(const parts::FlashPart &part)
{
	for (const parts::FlashPart &standIn : StandInParts())
		if (standIn.name == part.name)
			return true;
	return false;
}

const std::vector<parts::FlashPart> &FlashCatalog()
{
	static const std::vector<parts::FlashPart> catalog = BuildCatalog();
	return catalog;
}

const parts::FlashPart *FindFlashPart(const std::string &name)
{
	for (const parts::FlashPart &part : FlashCatalog())
		if (part.name == name)
			return &part;
	return nullptr;
}

const parts::FlashPart &DefaultFlashPart()
{
	return *FindFlashPart("c22013-512k");
}

parts::FlashPart LargeBenchPart()
{
	parts::FlashPart part = DefaultFlashPart();
	part.name = "bench-16m (not a real part)";
	part.size = LargeBenchPartSize;
	for (parts::FlashEraser &eraser : part.erasers)
		if (eraser.wholePart)
			eraser.blockSize = LargeBenchPartSize;
	// Sized by what it answers, as the tool sizes any flash: its JEDEC id alone, whose
	// capacity byte says 16 MiB, and the 4 KiB sector erase that id's row sends.
	part.jedecId = {LargeBenchMaker, LargeBenchDevice, LargeBenchCapacityCode};
	part.shortId = part.addressedId = part.signature = {};
	const parts::FlashEraser &sector = *parts::FindEraser(part, parts::opcode::SectorErase);
	part.erasers.push_back(
	    {parts::opcode::AlternateSectorErase, sector.blockSize, sector.time});
	return part;
}

} // namespace tevra::sim
