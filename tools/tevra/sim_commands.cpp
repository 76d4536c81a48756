// tevra sim list / sim image: what the simulator can be, and firmware images to flash on it.
#include <cstdio>
#include <fstream>

#include "sim/controller_profiles.h"
#include "sim/firmware_image.h"
#include "sim/flash_catalog.h"
#include "tools/tevra/commands.h"
#include "tools/tevra/hex_text.h"
#include "tools/tevra/sim_device_options.h"

namespace tevra::tool {

namespace {

// The help text of `sim image` spells this default out, so the two have to change together.
constexpr uint32_t DefaultImageVersion = 0x00010001;
// 16 MiB, the most --length accepts; well inside 32 bits, so the cast in SimImage keeps the value.
constexpr uint64_t MaxImageLength = 16 * 1024 * 1024;

// The first identification command the part answers, and its answer.
std::string PartIdentity(const sim::FlashPart &part)
{
	// The order decides what is shown: a part with a JEDEC ID is listed under 9F even if it has
	// the other IDs too. The text starts with the command byte, then the answer's bytes.
	if (!part.jedecId.empty())
		return "9F: " + HexBytes(part.jedecId.data(), part.jedecId.size(), " ");
	if (!part.shortId.empty())
		return "15: " + HexBytes(part.shortId.data(), part.shortId.size(), " ");
	if (!part.addressedId.empty())
		return "90: " + HexBytes(part.addressedId.data(), part.addressedId.size(), " ");
	// The last resort, taken without a test for empty: a catalog part needs at least one of the
	// four answers to give a useful line here.
	return "AB: " + HexBytes(part.signature.data(), part.signature.size(), " ");
}

std::string Erasers(const sim::FlashPart &part)
{
	std::string text;
	char eraser[32];
	for (const sim::FlashEraser &entry : part.erasers) {
		std::snprintf(eraser, sizeof(eraser), "%s%u KiB (0x%02X)", text.empty() ? "" : ", ",
		              unsigned(entry.blockSize / 1024), entry.opcode);
		text += eraser;
	}
	return text;
}

int SimList(Arguments &args, const GlobalOptions &options)
{
	args.expectEnd();
	if (options.quiet)
		return ExitOk;
	std::printf("controller profiles (profile=ROW or profile=NAME):\n");
	std::printf("  row  name      ROM rev  ChipId  flash programming\n");
	for (const sim::ControllerProfile &profile : sim::ControllerProfiles())
		std::printf("  %3d  %-9s 0x%02X     0x%02X    %s\n", profile.row,
		            profile.name.c_str(), profile.romIdBlock[5], profile.chipId,
		            profile.opcodeRegisters ? "opcode registers and unlock key"
		                                    : "fixed opcodes");
	std::printf("  none: a bare controller, without identification ROM or firmware\n");
	std::printf("  default: %s\n\n", sim::DefaultControllerProfile().name.c_str());
	std::printf("flash parts (flash=PART):\n");
	std::printf("  part          size      answers          erases\n");
	for (const sim::FlashPart &part : sim::FlashCatalog())
		std::printf("  %-12s  %4u KiB  %-15s  %s\n", part.name.c_str(),
		            unsigned(part.size / 1024), PartIdentity(part).c_str(),
		            Erasers(part).c_str());
	std::printf("  default: %s\n", sim::DefaultFlashPart().name.c_str());
	return ExitOk;
}

int SimImage(Arguments &args, const GlobalOptions &options)
{
	uint32_t version = DefaultImageVersion;
	if (auto text = args.takeOption("version"))
		version = uint32_t(ParseNumber(*text, "version", 0, 0xFFFFFFFF));
	uint32_t length = sim::FirmwareImageLength;
	if (auto text = args.takeOption("length"))
		length = uint32_t(
		    ParseNumber(*text, "length", sim::FirmwareImageHeaderLength, MaxImageLength));
	std::string path = args.takePositional("FILE");
	args.expectEnd();

	std::vector<uint8_t> image = sim::MakeFirmwareImage(version, length);
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	if (!file)
		throw UsageError("cannot write '" + path + "'");
	file.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
	file.close();
	if (!file)
		throw DeviceError("writing '" + path + "' failed");
	if (!options.quiet && !options.json)
		std::printf("%s: firmware image version 0x%08X, %zu bytes\n", path.c_str(), version,
		            image.size());
	return ExitOk;
}

} // namespace

// Both entries leave the fifth field null and fill the seventh, the handler without a Device.
std::vector<Command> SimCommands()
{
	return {
	    {"sim", "list", "", "the simulator's controller profiles and flash parts", nullptr, "",
	     SimList},
	    {"sim", "image", "FILE [--version N] [--length N]",
	     "write a firmware image for the simulated camera to FILE", nullptr,
	     "  --version N   version in the image header (default 0x00010001)\n"
	     "  --length N    bytes in all, header included (default 32768)\n",
	     SimImage},
	};
}

} // namespace tevra::tool
