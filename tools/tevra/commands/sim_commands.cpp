// tevra sim list / sim image: what the simulator can be, and firmware images to flash on it.
#include <cstdio>

#include "controller/controller_table.h"
#include "sim/controller_profiles.h"
#include "sim/firmware_image.h"
#include "sim/stand_in_parts.h"
#include "tools/tevra/cameras/camera_files.h"
#include "tools/tevra/commands/commands.h"
#include "tools/tevra/jobs/flash_part_facts.h"
#include "files/hex_text.h"
#include "tools/tevra/cli/json.h"
#include "tools/tevra/cli/output.h"
#include "tools/tevra/files/output_file.h"
#include "tools/tevra/cameras/sim_device_options.h"

namespace tevra::tool {

namespace {

constexpr uint32_t DefaultImageVersion = 0x00010001;
constexpr uint64_t MaxImageLength = 16 * 1024 * 1024;

// The first identification command the part answers, and its answer.
std::string PartIdentity(const parts::FlashPart &part)
{
	if (!part.jedecId.empty())
		return "9F: " + files::HexBytes(part.jedecId.data(), part.jedecId.size(), " ");
	if (!part.shortId.empty())
		return "15: " + files::HexBytes(part.shortId.data(), part.shortId.size(), " ");
	if (!part.addressedId.empty())
		return "90: " +
		       files::HexBytes(part.addressedId.data(), part.addressedId.size(), " ");
	return "AB: " + files::HexBytes(part.signature.data(), part.signature.size(), " ");
}

// The model the profile's identification block names, as `identify` reports it.
std::string IdentifiedModel(const sim::ControllerProfile &profile)
{
	return std::string(profile.romIdBlock.begin(), profile.romIdBlock.begin() + ModelIdLength);
}

std::string ProfilesJson()
{
	std::vector<JsonObject> profiles;
	for (const sim::ControllerProfile &profile : sim::ControllerProfiles())
		profiles.push_back(
		    JsonObject()
		        .add("row", uint64_t(profile.row))
		        .add("name", profile.name)
		        .add("model", IdentifiedModel(profile))
		        .add("romRevision", uint64_t(profile.romIdBlock[RomIdRevisionByte]))
		        .add("chipId", uint64_t(profile.chipId))
		        .add("opcodeRegisters", profile.opcodeRegisters));
	return JsonObject::List(profiles);
}

std::string PartsJson()
{
	std::vector<JsonObject> records;
	for (const parts::FlashPart &part : sim::FlashCatalog())
		records.push_back(PartFactsJson(part)
		                      .add("answers", PartIdentity(part))
		                      .add("realPart", !sim::IsStandIn(part)));
	return JsonObject::List(records);
}

int SimListCommand(Arguments &args, const GlobalOptions &options)
{
	args.expectEnd();
	if (options.json) {
		JsonObject()
		    .addRaw("profiles", ProfilesJson())
		    .add("defaultProfile", sim::DefaultControllerProfile().name)
		    .addRaw("parts", PartsJson())
		    .add("defaultPart", sim::DefaultFlashPart().name)
		    .print();
		return ExitOk;
	}
	std::printf("controller profiles (profile=ROW or profile=NAME):\n");
	std::printf("  row  name      identifies as  ROM rev  ChipId  flash programming\n");
	for (const sim::ControllerProfile &profile : sim::ControllerProfiles())
		std::printf("  %3d  %-9s %-14s 0x%02X     0x%02X    %s\n", profile.row,
		            profile.name.c_str(), IdentifiedModel(profile).c_str(),
		            profile.romIdBlock[RomIdRevisionByte], profile.chipId,
		            profile.opcodeRegisters ? "opcode registers and unlock key"
		                                    : "fixed opcodes");
	std::printf("  none: a bare controller, without identification ROM or firmware\n");
	std::printf("  default: %s\n\n", sim::DefaultControllerProfile().name.c_str());
	std::printf("flash parts (flash=PART):\n");
	std::printf("  part          size      answers          erases\n");
	for (const parts::FlashPart &part : sim::FlashCatalog())
		std::printf(
		    "  %-12s  %4u KiB  %-15s  %s\n", part.name.c_str(), unsigned(part.size / 1024),
		    PartIdentity(part).c_str(),
		    (EraserText(part) + (sim::IsStandIn(part) ? "; no real part answers this" : ""))
		        .c_str());
	std::printf("  default: %s\n", sim::DefaultFlashPart().name.c_str());
	return ExitOk;
}

int SimImageCommand(Arguments &args, const GlobalOptions &options)
{
	uint32_t version = DefaultImageVersion;
	if (auto text = args.takeOption("version"))
		version = uint32_t(ParseNumber(*text, "version", 0, 0xFFFFFFFF));
	uint32_t length = sim::FirmwareImageLength;
	if (auto text = args.takeOption("length"))
		length = uint32_t(
		    ParseNumber(*text, "length", sim::FirmwareImageHeaderLength, MaxImageLength));
	OutputFile file(args.takePositional("FILE"));
	args.expectEnd();
	if (file.toStdout() && options.json)
		throw UsageError("'-' puts the image on stdout, where --json would go too");
	// The device's files are the user's too, though this command opens no camera.
	CheckFiles(options, {file.use(OutputRole)});

	std::vector<uint8_t> image = sim::MakeFirmwareImage(version, length);
	file.write(image.data(), image.size());
	const std::string text = file.name() + ": firmware image version " +
	                         files::Hex(version, 8) + ", " + std::to_string(image.size()) +
	                         " bytes";
	JsonObject json;
	json.add("file", file.name())
	    .add("version", uint64_t(version))
	    .add("length", uint64_t(image.size()));
	if (file.toStdout())
		PrintNote(options, text);
	else
		PrintReport(options, json, text);
	return ExitOk;
}

} // namespace

std::vector<Command> SimCommands()
{
	return {
	    {"sim", "list", "", "the simulator's controller profiles and flash parts", nullptr, "",
	     SimListCommand},
	    {"sim", "image", "FILE [--version N] [--length N]",
	     "write a firmware image for the simulated camera to FILE", nullptr,
	     "  --version N   version in the image header (default 0x00010001)\n"
	     "  --length N    bytes in all, header included (default 32768)\n",
	     SimImageCommand},
	};
}

} // namespace tevra::tool
