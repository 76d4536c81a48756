// tevra sensor read/write/dump/load: image-sensor registers over the controller's I2C master.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tevra/tevra.h"
#include "tools/tevra/commands/commands.h"
#include "tools/tevra/cameras/deferred_device.h"
#include "tools/tevra/cli/hex_dump.h"
#include "files/hex_text.h"
#include "tools/tevra/cameras/camera_files.h"
#include "files/input_file.h"
#include "tools/tevra/cli/json.h"
#include "tools/tevra/cli/output.h"
#include "tools/tevra/files/output_file.h"
#include "tools/tevra/cli/progress.h"

namespace tevra::tool {

namespace {

// Bytes per call of the block exports, so a long job can show its progress.
constexpr uint32_t BlockPiece = 256;
// The block exports send 16-bit register addresses; 8-bit ones go a register a call.
constexpr unsigned BlockAddressWidth = 2;
// Slave bytes carry the 7-bit address in bits 7-1 and the read/write bit in bit 0.
constexpr unsigned SlaveAddressShift = 1;
constexpr uint8_t SevenBitLimit = 0x80;

struct Widths {
	unsigned address = 2;
	unsigned data = 1;
};

unsigned TakeAddressWidth(Arguments &args)
{
	if (auto text = args.takeOption("addr-width"))
		return unsigned(ParseNumber(*text, "address width", 1, 2));
	return Widths().address;
}

Widths TakeWidths(Arguments &args)
{
	Widths widths;
	widths.address = TakeAddressWidth(args);
	if (auto text = args.takeOption("data-width"))
		widths.data = unsigned(ParseNumber(*text, "data width", 1, 2));
	return widths;
}

uint8_t TakeSlave(Arguments &args)
{
	return uint8_t(ParseNumber(args.takePositional("SLAVE"), "slave address", 0, 0xFF));
}

uint64_t RegisterSpace(unsigned addressWidth)
{
	return addressWidth == 1 ? 0x100 : 0x10000;
}

uint32_t TakeRegister(Arguments &args, unsigned addressWidth, const char *what)
{
	return uint32_t(ParseNumber(args.takePositional(what), "register address", 0,
	                            RegisterSpace(addressWidth) - 1));
}

// Why a transfer failed: the camera is gone, or nothing on the sensor bus answered the slave
// byte, with a hint when the byte looks like a 7-bit address.
[[noreturn]] void FailTransfer(const std::string &what, uint8_t slave, Device &device)
{
	if (!CameraAnswers(device))
		throw DeviceError(what + " failed: the camera does not answer");
	std::string why =
	    what + " failed: nothing on the sensor bus answered slave byte " + files::Hex(slave, 2);
	if (slave & 1)
		why += " (" + files::Hex(slave, 2) +
		       " is odd: a slave byte is the 7-bit address shifted left, as " +
		       files::Hex(uint8_t(slave >> SlaveAddressShift << SlaveAddressShift), 2) +
		       ")";
	else if (slave < SevenBitLimit)
		why += " (" + files::Hex(slave, 2) +
		       " looks like a 7-bit address: as a slave byte it is " +
		       files::Hex(uint8_t(slave << SlaveAddressShift), 2) + ")";
	throw DeviceError(why);
}

JsonObject RegisterJson(uint8_t slave, uint32_t reg, uint32_t value, const Widths &widths)
{
	JsonObject json;
	json.add("slave", uint64_t(slave))
	    .add("register", uint64_t(reg))
	    .add("value", uint64_t(value))
	    .add("addressWidth", uint64_t(widths.address))
	    .add("dataWidth", uint64_t(widths.data));
	return json;
}

int SensorReadCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	Widths widths = TakeWidths(args);
	uint8_t slave = TakeSlave(args);
	uint32_t reg = TakeRegister(args, widths.address, "REG");
	args.expectEnd();
	uint32_t value = 0;
	if (!CustomI2CBufferRead(reg, widths.address, &value, widths.data, slave, device.object()))
		FailTransfer("reading sensor register " + files::Hex(reg, 4) + " at slave byte " +
		                 files::Hex(slave, 2),
		             slave, device);
	PrintResult(options, RegisterJson(slave, reg, value, widths),
	            files::Hex(reg, int(widths.address) * 2) + " = " +
	                files::Hex(value, int(widths.data) * 2));
	return ExitOk;
}

int SensorWriteCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	Widths widths = TakeWidths(args);
	uint8_t slave = TakeSlave(args);
	uint32_t reg = TakeRegister(args, widths.address, "REG");
	uint32_t value = uint32_t(ParseNumber(args.takePositional("VALUE"), "value", 0,
	                                      widths.data == 1 ? 0xFF : 0xFFFF));
	args.expectEnd();
	if (!CustomI2CBufferWrite(reg, widths.address, &value, widths.data, slave, device.object()))
		FailTransfer("writing sensor register " + files::Hex(reg, 4) + " at slave byte " +
		                 files::Hex(slave, 2),
		             slave, device);
	PrintReport(options, RegisterJson(slave, reg, value, widths),
	            files::Hex(reg, int(widths.address) * 2) + " <- " +
	                files::Hex(value, int(widths.data) * 2));
	return ExitOk;
}

// START and a byte count that must stay inside the sensor's register space.
void CheckRange(uint32_t start, uint64_t count, unsigned addressWidth)
{
	if (count == 0)
		throw UsageError("nothing to transfer: the count is 0");
	if (start + count > RegisterSpace(addressWidth))
		throw UsageError(
		    "the block " + files::Hex(start, 4) + " + " + std::to_string(count) +
		    " bytes runs past register " +
		    files::Hex(RegisterSpace(addressWidth) - 1, int(addressWidth) * 2));
}

// One piece of a block: through the block exports, or a register a call for 8-bit addresses.
bool ReadPiece(uint8_t slave, uint32_t first, uint8_t *bytes, uint32_t count, unsigned addressWidth,
               void *camera)
{
	if (addressWidth == BlockAddressWidth)
		return ReadDataFormI2cSensor(slave, first, bytes, count, camera);
	for (uint32_t i = 0; i < count; ++i) {
		uint32_t value = 0;
		if (!CustomI2CBufferRead(first + i, addressWidth, &value, 1, slave, camera))
			return false;
		bytes[i] = uint8_t(value);
	}
	return true;
}

bool WritePiece(uint8_t slave, uint32_t first, const uint8_t *bytes, uint32_t count,
                unsigned addressWidth, void *camera)
{
	if (addressWidth == BlockAddressWidth)
		return WriteDataToI2cSensor(slave, first, bytes, count, camera);
	for (uint32_t i = 0; i < count; ++i) {
		uint32_t value = bytes[i];
		if (!CustomI2CBufferWrite(first + i, addressWidth, &value, 1, slave, camera))
			return false;
	}
	return true;
}

int SensorDumpCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	std::optional<std::string> output = args.takeShortOption('o');
	if (auto longForm = args.takeOption("output")) {
		if (output)
			throw UsageError("-o and --output name one file: give one");
		output = longForm;
	}
	const unsigned addressWidth = TakeAddressWidth(args);
	uint8_t slave = TakeSlave(args);
	uint32_t start = TakeRegister(args, addressWidth, "START");
	uint32_t count = uint32_t(
	    ParseNumber(args.takePositional("COUNT"), "count", 1, RegisterSpace(addressWidth)));
	args.expectEnd();
	CheckRange(start, count, addressWidth);
	// Checked before the transfer, so a bad path touches nothing.
	std::optional<OutputFile> file;
	if (output)
		file.emplace(*output);
	if (file && file->toStdout() && options.json)
		throw UsageError(
		    "'-' puts the registers' bytes on stdout, where --json would go too");
	if (file)
		CheckFiles(options, {file->use(OutputRole)});

	std::vector<uint8_t> bytes(count);
	Progress progress("dump", count, Progress::Wanted(options.quiet, options.progress));
	for (uint32_t done = 0; done < count; done += BlockPiece) {
		uint32_t piece = count - done < BlockPiece ? count - done : BlockPiece;
		if (!ReadPiece(slave, start + done, bytes.data() + done, piece, addressWidth,
		               device.object()))
			FailTransfer("reading sensor registers at " + files::Hex(start + done, 4) +
			                 " from slave byte " + files::Hex(slave, 2),
			             slave, device);
		progress.advance(piece);
	}
	progress.finish();

	JsonObject json;
	json.add("slave", uint64_t(slave))
	    .add("start", uint64_t(start))
	    .add("count", uint64_t(count))
	    .add("addressWidth", uint64_t(addressWidth));
	if (file) {
		file->write(bytes.data(), bytes.size());
		json.add("file", file->name());
		std::string text = std::to_string(count) + " bytes from " + files::Hex(start, 4) +
		                   " to " + file->name();
		if (file->toStdout())
			PrintNote(options, text);
		else
			PrintReport(options, json, text);
	} else if (options.json) {
		json.addRaw("bytes", JsonObject::Bytes(bytes.data(), bytes.size())).print();
	} else {
		PrintHexDump(start, bytes, int(addressWidth) * 2, false);
	}
	return ExitOk;
}

int SensorLoadCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	const unsigned addressWidth = TakeAddressWidth(args);
	uint8_t slave = TakeSlave(args);
	uint32_t start = TakeRegister(args, addressWidth, "START");
	std::string path = args.takePositional("FILE");
	args.expectEnd();
	std::vector<uint8_t> bytes =
	    files::ReadInputFile(path, "register file", RegisterSpace(addressWidth) - start);
	CheckFiles(options, {{path, "the register file"}});
	CheckRange(start, files::InputSize(path, bytes), addressWidth);

	uint32_t count = uint32_t(bytes.size());
	Progress progress("load", count, Progress::Wanted(options.quiet, options.progress));
	for (uint32_t done = 0; done < count; done += BlockPiece) {
		uint32_t piece = count - done < BlockPiece ? count - done : BlockPiece;
		if (!WritePiece(slave, start + done, bytes.data() + done, piece, addressWidth,
		                device.object()))
			FailTransfer("writing sensor registers at " + files::Hex(start + done, 4) +
			                 " of slave byte " + files::Hex(slave, 2) + " after " +
			                 std::to_string(done) + " bytes",
			             slave, device);
		progress.advance(piece);
	}
	progress.finish();
	PrintReport(options,
	            JsonObject()
	                .add("slave", uint64_t(slave))
	                .add("start", uint64_t(start))
	                .add("count", uint64_t(count))
	                .add("addressWidth", uint64_t(addressWidth))
	                .add("file", path),
	            std::to_string(count) + " bytes from " + path + " to " + files::Hex(start, 4));
	return ExitOk;
}

} // namespace

std::vector<Command> SensorCommands()
{
	static constexpr const char *widthHelp =
	    "  --addr-width N   register address bytes the sensor takes: 1 or 2 (default 2)\n"
	    "  --data-width N   value bytes: 1 or 2 (default 1)\n"
	    "  SLAVE            the slave byte: the 7-bit address shifted left (0x36 is\n"
	    "                   0x6C)\n";
	static constexpr const char *dumpHelp =
	    "  -o, --output FILE  the raw bytes to FILE instead of a hex dump (- for stdout)\n"
	    "  --addr-width N     register address bytes the sensor takes: 1 or 2\n"
	    "                     (default 2)\n";
	static constexpr const char *loadHelp =
	    "  --addr-width N   register address bytes the sensor takes: 1 or 2 (default 2)\n";
	return {
	    {"sensor", "read", "SLAVE REG [--addr-width N] [--data-width N]",
	     "read one image-sensor register", SensorReadCommand, widthHelp},
	    {"sensor", "write", "SLAVE REG VALUE [--addr-width N] [--data-width N]",
	     "write one image-sensor register", SensorWriteCommand, widthHelp, nullptr, true},
	    {"sensor", "dump", "SLAVE START COUNT [-o FILE] [--addr-width N]",
	     "read sensor registers: hex dump, or raw bytes to FILE", SensorDumpCommand, dumpHelp},
	    {"sensor", "load", "SLAVE START FILE [--addr-width N]",
	     "write a file's bytes to sensor registers", SensorLoadCommand, loadHelp, nullptr,
	     true},
	};
}

} // namespace tevra::tool
