// tevra reg read / reg write: one controller register through the register exports.
#include <cstdio>

#include "tevra/tevra.h"
#include "tools/tevra/commands/commands.h"
#include "tools/tevra/cli/json.h"
#include "tools/tevra/cli/output.h"

namespace tevra::tool {

namespace {

constexpr uint64_t MaxRegisterAddress = 0xFFFFFFFF;

int RegReadCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	uint32_t address = uint32_t(
	    ParseNumber(args.takePositional("ADDR"), "register address", 0, MaxRegisterAddress));
	args.expectEnd();
	uint8_t value = 0;
	if (!TevraBufferRead(address, &value, device.object()))
		throw DeviceError("reading register failed");
	char text[32];
	std::snprintf(text, sizeof(text), "0x%04X = 0x%02X", address, value);
	PrintResult(options,
	            JsonObject().add("address", uint64_t(address)).add("value", uint64_t(value)),
	            text);
	return ExitOk;
}

int RegWriteCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	uint32_t address = uint32_t(
	    ParseNumber(args.takePositional("ADDR"), "register address", 0, MaxRegisterAddress));
	uint8_t value = uint8_t(ParseNumber(args.takePositional("VALUE"), "value", 0, 0xFF));
	args.expectEnd();
	if (!TevraBufferWrite(address, &value, device.object()))
		throw DeviceError("writing register failed");
	char text[32];
	std::snprintf(text, sizeof(text), "0x%04X <- 0x%02X", address, value);
	PrintReport(options,
	            JsonObject().add("address", uint64_t(address)).add("value", uint64_t(value)),
	            text);
	return ExitOk;
}

} // namespace

std::vector<Command> RegisterCommands()
{
	return {
	    {"reg", "read", "ADDR", "read one controller register", RegReadCommand},
	    {"reg", "write", "ADDR VALUE", "write one controller register", RegWriteCommand, "",
	     nullptr, true},
	};
}

} // namespace tevra::tool
