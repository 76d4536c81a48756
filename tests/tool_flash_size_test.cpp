// The flash size tevra checks ranges against on a real camera: from the table of real parts by
// what the flash answers, or its JEDEC capacity byte. A simulated board stands in for the
// camera, seen only through its COM object as a real one is.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sim/board.h"
#include "tests/real_looking_camera.h"
#include "parts/flash_parts.h"
#include "tools/tevra/commands/commands.h"
#include "tools/tevra/jobs/flash_part_facts.h"

namespace tevra::tool {
namespace {

std::unique_ptr<sim::Board> BoardWith(const std::string &partName)
{
	const parts::FlashPart *part = sim::FindFlashPart(partName);
	EXPECT_NE(part, nullptr) << partName;
	return sim::MakeDefaultBoard(nullptr, *part);
}

// Every part known to exist is sized by the table, the parts that answer 0x9F alone or not
// at all among them; a flash the table does not know, by its capacity byte where it has one.
TEST(ToolFlashSize, RealCameraFlashIsSizedByWhatItAnswers)
{
	for (const parts::FlashPart &part : parts::FlashParts()) {
		std::unique_ptr<sim::Board> board = sim::MakeDefaultBoard(nullptr, part);
		sim::ScopedVirtualSleep sleep(board->camera().clock());
		EXPECT_EQ(RealFlashSize(board->device()), part.size) << part.name;
	}
	// Stand-ins for table rows only: 8C 30 10 and 5E 60 13 say 2^0x10 and 2^0x13 bytes;
	// 9D 10 answers no 0x9F, so nothing tells its size.
	const std::pair<const char *, uint64_t> unknown[] = {
	    {"8c3010-64k", 64 * 1024}, {"5e6013-512k", 512 * 1024}, {"9d10-128k", 0}};
	for (auto [name, size] : unknown) {
		std::unique_ptr<sim::Board> board = BoardWith(name);
		sim::ScopedVirtualSleep sleep(board->camera().clock());
		EXPECT_EQ(RealFlashSize(board->device()), size) << name;
	}
	std::unique_ptr<sim::Board> gone = sim::MakeDefaultBoard();
	sim::ScopedVirtualSleep sleep(gone->camera().clock());
	gone->camera().faults().unplugNow(gone->camera().requestCount());
	EXPECT_EQ(RealFlashSize(gone->device()), 0u);
}

const Command &FlashCommand(const std::string &name)
{
	static const std::vector<Command> commands = FlashCommands();
	for (const Command &command : commands)
		if (name == command.name)
			return command;
	throw std::logic_error("no flash " + name);
}

// A name of its own, so that two builds testing at once do not share the file.
std::string TempPath(const std::string &name)
{
	static const std::string tag = std::to_string(std::random_device{}());
	return (std::filesystem::path(testing::TempDir()) / (tag + "-" + name)).string();
}

void WriteFile(const std::string &path, size_t length)
{
	std::ofstream(path, std::ios::binary) << std::string(length, 'x');
}

// `flash write`, `erase` and `read` on a real camera whose flash answers only 0x90 and 0xAB
// (64 KiB): a range past its end is refused before anything changes, and a read without
// --length reads the whole part.
TEST(ToolFlashSize, JobsOnARealCameraStopAtTheEndOfItsFlash)
{
	std::unique_ptr<sim::Board> board = BoardWith("bf48-64k");
	sim::ScopedVirtualSleep sleep(board->camera().clock());
	RealLookingCamera camera(*board);
	GlobalOptions options;
	options.quiet = true;
	const std::vector<uint8_t> before = board->flash()->contents();

	const std::string image = TempPath("tevra-flash-size-image.bin");
	WriteFile(image, 0x8001);
	const std::vector<std::vector<std::string>> refused = {
	    {"write", image, "--offset", "0x8000", "--via", "spi"},
	    {"erase", "--offset", "0xF000", "--length", "0x1001", "--via", "spi"},
	    {"read", TempPath("tevra-flash-size-none.bin"), "--offset", "0x10000", "--length",
	     "16"}};
	for (const std::vector<std::string> &words : refused) {
		Arguments args({words.begin() + 1, words.end()});
		try {
			FlashCommand(words[0]).run(args, options, camera);
			ADD_FAILURE() << "flash " << words[0] << " past the end went through";
		} catch (const UsageError &error) {
			EXPECT_NE(std::string(error.what()).find("the flash's last byte 0x00FFFF"),
			          std::string::npos)
			    << error.what();
		}
	}
	EXPECT_EQ(board->flash()->contents(), before);
	EXPECT_FALSE(std::filesystem::exists(TempPath("tevra-flash-size-none.bin")));

	const std::string backup = TempPath("tevra-flash-size-backup.bin");
	Arguments args({backup});
	EXPECT_EQ(FlashCommand("read").run(args, options, camera), ExitOk);
	EXPECT_EQ(std::filesystem::file_size(backup), 64u * 1024);
	std::remove(backup.c_str());
	std::remove(image.c_str());
}

} // namespace
} // namespace tevra::tool
