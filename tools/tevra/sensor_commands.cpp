// tevra sensor read/write/dump/load: image-sensor registers over the controller's I2C master.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tevra/tevra.h"
#include "tools/tevra/commands.h"
#include "tools/tevra/hex_dump.h"
#include "tools/tevra/hex_text.h"
#include "tools/tevra/json.h"
#include "tools/tevra/progress.h"

namespace tevra::tool {

namespace {

constexpr uint64_t SensorRegisterSpace = 0x10000; // 16-bit register addresses at most
constexpr int RegisterDigits = 4;
// Bytes per call of the block exports, so a long job can show its progress.
constexpr uint32_t BlockPiece = 256;

// Sizes in bytes, on the bus as well as in the printed text, where each byte takes two hex digits.
// The initial values are the defaults when an option is missing, and the help texts repeat them.
struct Widths {
	unsigned address = 2;
	unsigned data = 1;
};

Widths TakeWidths(Arguments &args)
{
	Widths widths;
	if (auto text = args.takeOption("addr-width"))
		widths.address = unsigned(ParseNumber(*text, "address width", 1, 2));
	if (auto text = args.takeOption("data-width"))
		widths.data = unsigned(ParseNumber(*text, "data width", 1, 2));
	return widths;
}

// Positionals are taken in command-line order, so this call comes before the ones for the
// register. An odd or 7-bit-looking byte is let through; the hint about it appears in
// FailTransfer, once a transfer has failed.
uint8_t TakeSlave(Arguments &args)
{
	return uint8_t(ParseNumber(args.takePositional("SLAVE"), "slave address", 0, 0xFF));
}

uint32_t TakeRegister(Arguments &args, unsigned addressWidth)
{
	uint64_t limit = addressWidth == 1 ? 0xFF : 0xFFFF;
	return uint32_t(ParseNumber(args.takePositional("REG"), "register address", 0, limit));
}

int SensorRead(Arguments &args, const GlobalOptions &options, Device &device)
{
	Widths widths = TakeWidths(args);
	uint8_t slave = TakeSlave(args);
	uint32_t reg = TakeRegister(args, widths.address);
	args.expectEnd();
	uint32_t value = 0;
	if (!CustomI2CBufferRead(reg, widths.address, &value, widths.data, slave, device.object()))
		throw DeviceError("reading sensor register " + Hex(reg, 4) + " at slave " +
		                  Hex(slave, 2) + " failed");
	if (options.json)
		JsonObject()
		    .add("slave", uint64_t(slave))
		    .add("register", uint64_t(reg))
		    .add("value", uint64_t(value))
		    .add("addressWidth", uint64_t(widths.address))
		    .add("dataWidth", uint64_t(widths.data))
		    .print();
	else if (!options.quiet)
		std::printf("%s = %s\n", Hex(reg, int(widths.address) * 2).c_str(),
		            Hex(value, int(widths.data) * 2).c_str());
	return ExitOk;
}

int SensorWrite(Arguments &args, const GlobalOptions &options, Device &device)
{
	Widths widths = TakeWidths(args);
	uint8_t slave = TakeSlave(args);
	uint32_t reg = TakeRegister(args, widths.address);
	uint32_t value = uint32_t(ParseNumber(args.takePositional("VALUE"), "value", 0,
	                                      widths.data == 1 ? 0xFF : 0xFFFF));
	args.expectEnd();
	if (!CustomI2CBufferWrite(reg, widths.address, &value, widths.data, slave, device.object()))
		throw DeviceError("writing sensor register " + Hex(reg, 4) + " at slave " +
		                  Hex(slave, 2) + " failed");
	if (!options.quiet && !options.json)
		std::printf("%s <- %s\n", Hex(reg, int(widths.address) * 2).c_str(),
		            Hex(value, int(widths.data) * 2).c_str());
	return ExitOk;
}

// START and a byte count that must stay inside the sensor's 16-bit register space.
void CheckRange(uint32_t start, uint64_t count)
{
	if (count == 0)
		throw UsageError("nothing to transfer: the count is 0");
	if (start + count > SensorRegisterSpace)
		throw UsageError("the block " + Hex(start, 4) + " + " + std::to_string(count) +
		                 " bytes runs past register 0xFFFF");
}

int SensorDump(Arguments &args, const GlobalOptions &options, Device &device)
{
	std::optional<std::string> output = args.takeShortOption('o');
	if (auto longForm = args.takeOption("output"))
		output = longForm;
	uint8_t slave = TakeSlave(args);
	uint32_t start =
	    uint32_t(ParseNumber(args.takePositional("START"), "start register", 0, 0xFFFF));
	uint32_t count =
	    uint32_t(ParseNumber(args.takePositional("COUNT"), "count", 1, SensorRegisterSpace));
	args.expectEnd();
	CheckRange(start, count);

	// Opened before the transfer, so a bad path touches nothing.
	std::ofstream file;
	if (output) {
		file.open(*output, std::ios::binary | std::ios::trunc);
		if (!file)
			throw UsageError("cannot write '" + *output + "'");
	}

	std::vector<uint8_t> bytes(count);
	Progress progress("dump", count, Progress::Wanted(options.quiet, false));
	for (uint32_t done = 0; done < count; done += BlockPiece) {
		uint32_t piece = count - done < BlockPiece ? count - done : BlockPiece;
		if (!ReadDataFormI2cSensor(slave, start + done, bytes.data() + done, piece,
		                           device.object())) {
			if (output) {
				file.close();
				std::remove(output->c_str());
			}
			throw DeviceError("reading sensor registers at " + Hex(start + done, 4) +
			                  " failed");
		}
		progress.advance(piece);
	}
	progress.finish();

	if (output) {
		file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(count));
		file.close();
		if (!file)
			throw DeviceError("writing '" + *output + "' failed");
		if (options.json)
			JsonObject()
			    .add("slave", uint64_t(slave))
			    .add("start", uint64_t(start))
			    .add("count", uint64_t(count))
			    .add("file", *output)
			    .print();
		else if (!options.quiet)
			std::printf("%u bytes from %s to %s\n", count, Hex(start, 4).c_str(),
			            output->c_str());
	} else if (options.json) {
		std::string list = "[";
		for (size_t i = 0; i < bytes.size(); ++i) {
			if (i)
				list += ',';
			list += std::to_string(bytes[i]);
		}
		JsonObject()
		    .add("slave", uint64_t(slave))
		    .add("start", uint64_t(start))
		    .addRaw("bytes", list + "]")
		    .print();
	} else if (!options.quiet) {
		PrintHexDump(start, bytes, RegisterDigits, false);
	}
	return ExitOk;
}

int SensorLoad(Arguments &args, const GlobalOptions &options, Device &device)
{
	uint8_t slave = TakeSlave(args);
	uint32_t start =
	    uint32_t(ParseNumber(args.takePositional("START"), "start register", 0, 0xFFFF));
	std::string path = args.takePositional("FILE");
	args.expectEnd();
	std::ifstream file(path, std::ios::binary);
	if (!file)
		throw UsageError("cannot read '" + path + "'");
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
	                           std::istreambuf_iterator<char>());
	CheckRange(start, bytes.size());

	uint32_t count = uint32_t(bytes.size());
	Progress progress("load", count, Progress::Wanted(options.quiet, false));
	for (uint32_t done = 0; done < count; done += BlockPiece) {
		uint32_t piece = count - done < BlockPiece ? count - done : BlockPiece;
		if (!WriteDataToI2cSensor(slave, start + done, bytes.data() + done, piece,
		                          device.object()))
			throw DeviceError("writing sensor registers at " + Hex(start + done, 4) +
			                  " failed after " + std::to_string(done) + " bytes");
		progress.advance(piece);
	}
	progress.finish();
	if (options.json)
		JsonObject()
		    .add("slave", uint64_t(slave))
		    .add("start", uint64_t(start))
		    .add("count", uint64_t(count))
		    .print();
	else if (!options.quiet)
		std::printf("%u bytes from %s to %s\n", count, path.c_str(), Hex(start, 4).c_str());
	return ExitOk;
}

} // namespace

std::vector<Command> SensorCommands()
{
	static constexpr const char *widthHelp =
	    "  --addr-width N   register address bytes the sensor takes: 1 or 2 (default 2)\n"
	    "  --data-width N   value bytes: 1 or 2 (default 1)\n";
	return {
	    {"sensor", "read", "SLAVE REG [--addr-width N] [--data-width N]",
	     "read one image-sensor register", SensorRead, widthHelp},
	    {"sensor", "write", "SLAVE REG VALUE [--addr-width N] [--data-width N]",
	     "write one image-sensor register", SensorWrite, widthHelp},
	    {"sensor", "dump", "SLAVE START COUNT [-o FILE]",
	     "read sensor registers: hex dump, or raw bytes to FILE", SensorDump,
	     "  -o, --output FILE  the raw bytes to FILE instead of a hex dump\n"},
	    {"sensor", "load", "SLAVE START FILE", "write a file's bytes to sensor registers",
	     SensorLoad},
	};
}

} // namespace tevra::tool
