// FlashCatalog: one record per part; the flash model reads nothing about a part but these.
#include "sim/flash_catalog.h"

#include "sim/flash_opcodes.h"

namespace tevra::sim {

namespace {

constexpr uint32_t KiB = 1024;

// Typical and maximum times from the datasheets.
constexpr FlashTime PageProgramTime{1400, 5000};
constexpr FlashTime ByteProgramTime{14, 20};
constexpr FlashTime SectorEraseTime{60000, 120000};
constexpr FlashTime HalfBlockEraseTime{500000, 1000000};
constexpr FlashTime BlockEraseTime{1000000, 2000000};
constexpr FlashTime ByteProgramPartEraseTime{18000, 25000};
constexpr FlashTime StatusWriteTime{5000, 15000};

constexpr uint8_t TwoProtectBits = 0x0C;   // BP0-BP1
constexpr uint8_t ThreeProtectBits = 0x1C; // BP0-BP2

constexpr FlashEraser Sector{opcode::SectorErase, 4 * KiB, SectorEraseTime};
constexpr FlashEraser AlternateSector{opcode::AlternateSectorErase, 4 * KiB, SectorEraseTime};
// 0xD8 erases 32 KiB on the 64 KiB and 128 KiB parts, 64 KiB on the larger ones.
constexpr FlashEraser SmallBlock{opcode::BlockErase, 32 * KiB, HalfBlockEraseTime};
constexpr FlashEraser LargeBlock{opcode::BlockErase, 64 * KiB, BlockEraseTime};

std::vector<FlashPart> BuildCatalog()
{
	return {
	    {.name = "c22010-64k",
	     .jedecId = {0xC2, 0x20, 0x10},
	     .addressedId = {0xC2, 0x05},
	     .signature = {0x05},
	     .size = 64 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {Sector, SmallBlock}},
	    // Its page program buffer holds 32 bytes.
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
	     .erasers = {Sector, SmallBlock}},
	    {.name = "c22013-512k",
	     .jedecId = {0xC2, 0x20, 0x13},
	     .addressedId = {0xC2, 0x12},
	     .signature = {0x12},
	     .size = 512 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 64 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {Sector, LargeBlock}},
	    // Its manufacturer sits in the second bank of JEDEC ids: 0x7F comes first.
	    {.name = "1f6501-64k",
	     .jedecId = {0x7F, 0x1F, 0x65, 0x01},
	     .size = 64 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {SmallBlock}},
	    // This family erases 4 KiB sectors with 0xD7. The 0x7B part predates 0x9F and
	    // answers 0x15; the 0x10 part answers only 0xAB, manufacturer first.
	    {.name = "9d207c-64k",
	     .jedecId = {0x9D, 0x20, 0x7C},
	     .size = 64 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {AlternateSector, SmallBlock}},
	    {.name = "9d7b-128k",
	     .shortId = {0x9D, 0x7B},
	     .size = 128 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 32 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {AlternateSector, SmallBlock}},
	    {.name = "9d10-256k",
	     .signature = {0x9D, 0x10},
	     .size = 256 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 64 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {AlternateSector, LargeBlock}},
	    // Byte programming and auto-address-increment, no 0x9F, status writes opened by
	    // 0x50, and the whole part protected at power-up.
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
	     .erasers = {{opcode::SectorErase, 4 * KiB, ByteProgramPartEraseTime},
	                 {opcode::HalfBlockErase, 32 * KiB, ByteProgramPartEraseTime}}},
	    {.name = "8c3010-64k",
	     .jedecId = {0x8C, 0x30, 0x10},
	     .size = 64 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {Sector, SmallBlock}},
	    {.name = "c84010-64k",
	     .jedecId = {0xC8, 0x40, 0x10},
	     .addressedId = {0xC8, 0x05},
	     .signature = {0x05},
	     .size = 64 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {Sector, SmallBlock}},
	    {.name = "ef3010-64k",
	     .jedecId = {0xEF, 0x30, 0x10},
	     .addressedId = {0xEF, 0x05},
	     .signature = {0x05},
	     .size = 64 * KiB,
	     .protectBits = TwoProtectBits,
	     .protectUnit = 16 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {Sector, SmallBlock}},
	    {.name = "c84013-512k",
	     .jedecId = {0xC8, 0x40, 0x13},
	     .addressedId = {0xC8, 0x12},
	     .signature = {0x12},
	     .size = 512 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 64 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {Sector, LargeBlock}},
	    // Erased only in 32 KiB sectors: no 0x20.
	    {.name = "202011-128k",
	     .jedecId = {0x20, 0x20, 0x11},
	     .signature = {0x10},
	     .size = 128 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 32 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {SmallBlock}},
	    {.name = "ef3011-128k",
	     .jedecId = {0xEF, 0x30, 0x11},
	     .addressedId = {0xEF, 0x10},
	     .signature = {0x10},
	     .size = 128 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 32 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {Sector, SmallBlock}},
	    {.name = "5e6013-512k",
	     .jedecId = {0x5E, 0x60, 0x13},
	     .addressedId = {0x5E, 0x12},
	     .signature = {0x12},
	     .size = 512 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 64 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {Sector, LargeBlock}},
	    // A part whose answers match no known identity.
	    {.name = "c84011-128k",
	     .jedecId = {0xC8, 0x40, 0x11},
	     .addressedId = {0xC8, 0x10},
	     .signature = {0x10},
	     .size = 128 * KiB,
	     .protectBits = ThreeProtectBits,
	     .protectUnit = 32 * KiB,
	     .programTime = PageProgramTime,
	     .writeStatusTime = StatusWriteTime,
	     .erasers = {Sector, SmallBlock}},
	};
}

} // namespace

const std::vector<FlashPart> &FlashCatalog()
{
	static const std::vector<FlashPart> catalog = BuildCatalog();
	return catalog;
}

const FlashPart *FindFlashPart(const std::string &name)
{
	for (const FlashPart &part : FlashCatalog())
		if (part.name == name)
			return &part;
	return nullptr;
}

const FlashPart &DefaultFlashPart()
{
	return *FindFlashPart("c22013-512k");
}

} // namespace tevra::sim
