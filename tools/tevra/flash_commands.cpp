// tevra flash ...: the camera's SPI flash through the SPI engine.
#include <cstdio>

#include "flash/flash_identification.h"
#include "sim/board.h"
#include "tools/tevra/commands.h"

namespace tevra::tool {

namespace {

// The part fitted to a simulated board, or nothing for a real camera or a bare bus.
const char *SimulatedPartName(Device &device)
{
	sim::Board *board = device.simulatedBoard();
	if (!board || !board->flash())
		return nullptr;
	return board->flash()->part().name.c_str();
}

int FlashIdCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	args.expectEnd();
	FlashType type = IdentifyFlash(device.object());
	const FlashId &id = FlashIdBytes;
	const char *part = SimulatedPartName(device);
	if (options.json) {
		std::printf("{\"manufacturerId\":%u,\"deviceId1\":%u,\"deviceId2\":%u,"
		            "\"flashType\":%u,",
		            id.ManufacturerId, id.DeviceId1, id.DeviceId2, type);
		if (part)
			std::printf("\"part\":\"%s\"}\n", part);
		else
			std::printf("\"part\":null}\n");
		return ExitOk;
	}
	if (options.quiet)
		return ExitOk;
	std::printf("id:         %02X %02X %02X\n", id.ManufacturerId, id.DeviceId1, id.DeviceId2);
	if (type == FlashTypeUnknown)
		std::printf("flash type: 0 (not recognised)\n");
	else
		std::printf("flash type: %u\n", type);
	if (part)
		std::printf("part:       %s (simulated)\n", part);
	return ExitOk;
}

} // namespace

std::vector<Command> FlashCommands()
{
	return {
	    {"flash", "id", "", "identify the SPI flash: id bytes and flash type", FlashIdCommand},
	};
}

} // namespace tevra::tool
