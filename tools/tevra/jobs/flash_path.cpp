// The flash paths over the library's exports, and the choice between them.
#include "tools/tevra/jobs/flash_path.h"

#include <cstdio>

#include "channel/command_selectors.h"
#include "flash/firmware_flash_access.h"
#include "controller/controller_identification.h"
#include "controller/controller_table.h"
#include "flash/flash_opcodes.h"
#include "flash/spi_engine.h"
#include "flash/spi_engine_registers.h"
#include "tevra/tevra.h"
#include "tools/tevra/cameras/device.h"
#include "tools/tevra/cli/errors.h"
#include "tools/tevra/jobs/address_text.h"

namespace tevra::tool {

namespace {

constexpr uint64_t SpiAddressLimit = FlashAddressSpan;
constexpr uint64_t FirmwareAddressLimit = FirmwareFlashAddressEnd;

// The SPI engine's read reports nothing (it returns 0 whatever happened). A camera that does
// not answer a register read right after it did not deliver the bytes either.
bool SpiRead(uint32_t address, uint8_t *buffer, uint32_t length, void *device)
{
	TevraSFRead(int32_t(address), buffer, int32_t(length), device);
	uint8_t status = 0;
	return TevraBufferRead(SpiStatus, &status, device) != 0;
}

bool SpiWrite(uint32_t address, const uint8_t *data, uint32_t length, void *device)
{
	return TevraSFWrite(int32_t(address), data, int32_t(length), device) != 0;
}

// A write of no bytes erases the unit at its address and programs nothing.
bool SpiEraseUnit(uint32_t address, void *device)
{
	const uint8_t none = 0;
	return TevraSFWrite(int32_t(address), &none, 0, device) != 0;
}

bool FirmwareRead(uint32_t address, uint8_t *buffer, uint32_t length, void *device)
{
	return CustomTevraSFRead(int32_t(address), buffer, int32_t(length), device) != 0;
}

bool FirmwareWrite(uint32_t address, const uint8_t *data, uint32_t length, void *device)
{
	return CustomTevraSFWrite(int32_t(address), data, int32_t(length), device) != 0;
}

// A 4 KiB unit through the SPI engine takes about 26 s to write and 33 s to read; 64 KiB
// through the firmware's commands 23 s to write and 16 s to read.
constexpr uint32_t SpiCallBytes = 4 * 1024;
constexpr uint32_t FirmwareCallBytes = 64 * 1024;

// Requests a byte costs on the default camera, as bench/flash_bench measures them.
constexpr double SpiReadRequests = 8.0;
constexpr double SpiWriteRequests = 6.3;
constexpr double FirmwareReadRequests = 0.25;
constexpr double FirmwareWriteRequests = 0.15;

const FlashPath Spi{.name = "spi",
                    .limit = SpiAddressLimit,
                    .read = SpiRead,
                    .write = SpiWrite,
                    .eraseUnit = SpiEraseUnit,
                    .callBytes = SpiCallBytes,
                    .readRequestsPerByte = SpiReadRequests,
                    .writeRequestsPerByte = SpiWriteRequests};
const FlashPath Firmware{.name = "firmware",
                         .limit = FirmwareAddressLimit,
                         .read = FirmwareRead,
                         .write = FirmwareWrite,
                         .eraseUnit = nullptr,
                         .callBytes = FirmwareCallBytes,
                         .readRequestsPerByte = FirmwareReadRequests,
                         .writeRequestsPerByte = FirmwareWriteRequests};

// The controller's model as its ROM names it, or empty when it does not answer.
std::string IdentifiedModel(void *camera)
{
	uint8_t id[RomIdBlockLength] = {};
	if (!FindCommandNode(camera) || !IdentifyController(camera, id))
		return "";
	return std::string(reinterpret_cast<const char *>(id), ModelIdLength);
}

} // namespace

std::optional<uint8_t> ReadFlashStatus(void *device)
{
	uint8_t status = 0;
	bool ok = SpiEnable(UnitFirstOps, device) && SpiSelect(UnitFirstOps, device) &&
	          SpiSendByte(UnitFirstOps, FlashReadStatus, device) &&
	          SpiReceiveByte(UnitFirstOps, &status, device);
	// Released whatever happened, so the flash does not stay selected.
	ok = SpiRelease(UnitFirstOps, device) && ok;
	ok = SpiDisable(UnitFirstOps, device) && ok;
	if (!ok)
		return std::nullopt;
	return status;
}

const FlashPath &SpiFlashPath()
{
	return Spi;
}

const FlashPath &FirmwareFlashPath()
{
	return Firmware;
}

Via ParseVia(const std::string &text)
{
	if (text == "auto")
		return Via::Auto;
	if (text == "firmware")
		return Via::Firmware;
	if (text == "spi")
		return Via::Spi;
	throw UsageError("bad --via '" + text + "': expected firmware, spi or auto");
}

uint64_t ViaLimit(Via via)
{
	return via == Via::Firmware ? Firmware.limit : Spi.limit;
}

PathChoice ChooseFlashPath(Via via, uint64_t first, uint64_t end, Device &device)
{
	const std::string model = IdentifiedModel(device.object());
	if (via == Via::Spi)
		return {&Spi, "via spi, as asked"};
	if (via == Via::Firmware) {
		if (model.empty())
			throw DeviceError(
			    "the camera's firmware does not answer: no flash via firmware "
			    "(try --via spi)");
		return {&Firmware, "via firmware, as asked (" + model + ")"};
	}
	if (model.empty())
		return {&Spi, "via spi: the camera's firmware does not answer"};
	if (first >= Firmware.limit)
		return {&Spi, "via spi: the range starts past " + AddressText(Firmware.limit - 1) +
		                  ", beyond the firmware's flash commands"};
	if (end > Firmware.limit)
		return {&Firmware,
		        "via firmware and spi: " + RangeText(first, Firmware.limit) + " (" +
		            std::to_string(Firmware.limit - first) + " bytes) through the " +
		            model + "'s firmware, " + RangeText(Firmware.limit, end) + " (" +
		            std::to_string(end - Firmware.limit) +
		            " bytes) through the SPI engine, beyond the firmware's reach",
		        &Spi, Firmware.limit};
	return {&Firmware, "via firmware: the " + model + "'s firmware answers, 8 bytes a request"};
}

} // namespace tevra::tool
