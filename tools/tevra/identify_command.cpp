// tevra identify: which controller, ROM revision and table row the camera is, and its flash.
#include <cstdio>
#include <string>
#include <vector>

#include "channel/command_selectors.h"
#include "channel/extension_unit_channel.h"
#include "controller/controller_identification.h"
#include "controller/controller_registers.h"
#include "controller/controller_table.h"
#include "flash/flash_identification.h"
#include "tools/tevra/commands.h"
#include "tools/tevra/hex_text.h"
#include "tools/tevra/json.h"

namespace tevra::tool {

namespace {

// One line of the text output and one member of the JSON object.
struct Field {
	std::string key;
	std::string label;
	std::string text;
	std::string json; // JSON text of the value
};

// The model id as text when the ROM holds printable characters, else as hex.
std::string ModelText(const uint8_t *id)
{
	std::string text;
	for (unsigned i = 0; i < ModelIdLength; ++i) {
		if (id[i] < 0x20 || id[i] > 0x7E)
			return HexBytes(id, ModelIdLength, " ");
		text += char(id[i]);
	}
	return text;
}

Field NumberField(const std::string &key, const std::string &label, unsigned value, int digits)
{
	return {key, label, Hex(value, digits), std::to_string(value)};
}

// A register read through the extension unit; null in the output when it fails.
Field RegisterField(const std::string &key, const std::string &label, uint16_t address,
                    void *camera)
{
	uint8_t value = 0;
	if (XuReadRegister(address, &value, camera) != 0)
		return {key, label, "unreadable", "null"};
	return NumberField(key, label, value, 2);
}

void Print(const std::vector<Field> &fields, const GlobalOptions &options)
{
	if (options.json) {
		JsonObject object;
		for (const Field &field : fields)
			object.addRaw(field.key, field.json);
		object.print();
		return;
	}
	if (options.quiet)
		return;
	for (const Field &field : fields)
		std::printf("%-20s %s\n", field.label.c_str(), field.text.c_str());
}

int Identify(Arguments &args, const GlobalOptions &options, Device &device)
{
	args.expectEnd();
	void *camera = device.object();
	if (!FindCommandNode(camera))
		throw DeviceError("the camera offers no extension unit for firmware commands");
	uint8_t id[RomIdBlockLength] = {};
	if (!IdentifyController(camera, id))
		throw DeviceError("the controller's ROM names no known model and revision");
	const int32_t row = MatchedControllerRow;
	const ControllerRow &entry = ControllerTable[row];

	std::vector<Field> fields = {
	    {"model", "controller", ModelText(id), JsonObject::Quote(ModelText(id))},
	    NumberField("romRevision", "ROM revision", id[RomIdRevisionByte], 2),
	    {"row", "table row", std::to_string(row), std::to_string(row)},
	    {"idBytes", "identification", HexBytes(id, RomIdBlockLength, " "),
	     JsonObject::Quote(HexBytes(id, RomIdBlockLength, ""))},
	    RegisterField("chipId", "ChipId", ChipIdRegister, camera),
	    RegisterField("firmwareFlashType", "firmware flash type", entry.FlashTypeRegister,
	                  camera),
	};
	// The flash answers through the SPI engine, whatever the firmware thinks it is.
	const FlashType flashType = IdentifyFlash(camera);
	const uint8_t jedec[] = {FlashIdBytes.ManufacturerId, FlashIdBytes.DeviceId1,
	                         FlashIdBytes.DeviceId2};
	fields.push_back({"flashJedec", "flash id", HexBytes(jedec, sizeof(jedec), " "),
	                  JsonObject::Quote(HexBytes(jedec, sizeof(jedec), ""))});
	fields.push_back(
	    {"flashType", "flash type", std::to_string(flashType), std::to_string(flashType)});
	Print(fields, options);
	return ExitOk;
}

} // namespace

std::vector<Command> IdentifyCommands()
{
	return {
	    {"identify", "", "", "controller model, ROM revision, table row, ChipId and flash",
	     Identify},
	};
}

} // namespace tevra::tool
