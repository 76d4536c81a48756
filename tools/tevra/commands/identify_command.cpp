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
#include "tools/tevra/commands/commands.h"
#include "tools/tevra/cameras/deferred_device.h"
#include "tools/tevra/jobs/flash_part_facts.h"
#include "tools/tevra/jobs/flash_path.h"
#include "files/hex_text.h"
#include "tools/tevra/cli/json.h"
#include "tools/tevra/cli/output.h"

namespace tevra::tool {

namespace {

// One line of the text output and one member of the JSON object.
struct Field {
	std::string key;
	std::string label;
	std::string text;
	std::string json;    // JSON text of the value
	bool unread = false; // the camera was asked and did not answer
};

// The model id as text when the ROM holds printable characters, else as hex.
std::string ModelText(const uint8_t *id)
{
	std::string text;
	for (unsigned i = 0; i < ModelIdLength; ++i) {
		if (id[i] < 0x20 || id[i] > 0x7E)
			return files::HexBytes(id, ModelIdLength, " ");
		text += char(id[i]);
	}
	return text;
}

Field NumberField(const std::string &key, const std::string &label, unsigned value, int digits)
{
	return {key, label, files::Hex(value, digits), std::to_string(value)};
}

// What the camera did not answer: null in JSON.
Field Unknown(const std::string &key, const std::string &label, const std::string &why)
{
	return {key, label, why, "null"};
}

// What the camera was asked and did not answer: null in JSON, and the run exits 1.
Field Unreadable(const std::string &key, const std::string &label)
{
	Field field = Unknown(key, label, "unreadable");
	field.unread = true;
	return field;
}

// Bytes as hex text, and as a JSON array of numbers like every other number the tool prints.
Field BytesField(const std::string &key, const std::string &label, const uint8_t *bytes,
                 size_t count)
{
	return {key, label, files::HexBytes(bytes, count, " "), JsonObject::Bytes(bytes, count)};
}

// A register read through the extension unit; null in the output when it fails.
Field RegisterField(const std::string &key, const std::string &label, uint16_t address,
                    void *camera)
{
	uint8_t value = 0;
	if (XuReadRegister(address, &value, camera) != 0)
		return Unreadable(key, label);
	return NumberField(key, label, value, 2);
}

std::string Text(const std::vector<Field> &fields)
{
	std::string text;
	char line[160];
	for (const Field &field : fields) {
		std::snprintf(line, sizeof(line), "%-20s %s\n", field.label.c_str(),
		              field.text.c_str());
		text += line;
	}
	return text;
}

JsonObject Json(const std::vector<Field> &fields)
{
	JsonObject object;
	for (const Field &field : fields)
		object.addRaw(field.key, field.json);
	return object;
}

// The controller's fields: what its ROM names, or nulls where it names nothing known.
std::vector<Field> ControllerFields(void *camera, const GlobalOptions &options,
                                    const ControllerRow **row)
{
	uint8_t id[RomIdBlockLength] = {};
	const char *why = nullptr;
	if (!FindCommandNode(camera))
		why = "the camera offers no extension unit for firmware commands";
	else if (!IdentifyController(camera, id))
		why = "the controller's ROM names no known model and revision";
	if (why) {
		PrintNote(options, std::string("note: ") + why);
		*row = nullptr;
		return {Unknown("model", "controller", "not identified"),
		        Unknown("romRevision", "ROM revision", "not identified"),
		        Unknown("row", "table row", "not identified"),
		        Unknown("idBytes", "identification", "not identified")};
	}
	const int32_t matched = MatchedControllerRow;
	*row = &ControllerTable[matched];
	return {{"model", "controller", ModelText(id), JsonObject::Quote(ModelText(id))},
	        NumberField("romRevision", "ROM revision", id[RomIdRevisionByte], 2),
	        {"row", "table row", std::to_string(matched), std::to_string(matched)},
	        BytesField("idBytes", "identification", id, RomIdBlockLength)};
}

// Prints what the camera answered; exits 1 when it left a field unanswered, after the rest.
int IdentifyCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	args.expectEnd();
	void *camera = device.object();
	if (!CameraAnswers(device))
		throw DeviceError("identifying the camera failed: the camera does not answer");
	const ControllerRow *row = nullptr;
	std::vector<Field> fields = ControllerFields(camera, options, &row);
	fields.push_back(RegisterField("chipId", "ChipId", ChipIdRegister, camera));
	if (row)
		fields.push_back(RegisterField("firmwareFlashType", "firmware flash type",
		                               row->FlashTypeRegister, camera));
	else
		fields.push_back(Unknown("firmwareFlashType", "firmware flash type",
		                         "not known without the controller"));
	// The flash answers through the SPI engine, whatever the firmware thinks it is.
	const FlashType flashType = IdentifyFlash(camera);
	const FlashId shown = ShownFlashId(camera);
	const uint8_t jedec[] = {shown.ManufacturerId, shown.DeviceId1, shown.DeviceId2};
	fields.push_back(BytesField("flashJedec", "flash id", jedec, sizeof(jedec)));
	fields.push_back(
	    {"flashType", "flash type", std::to_string(flashType), std::to_string(flashType)});
	// By its JEDEC id first: the answer that settled the type may be one that another part
	// gives too (a one-byte signature).
	const parts::FlashPart *part = IdentifiedRealPart(camera, flashType);
	if (part)
		fields.push_back(
		    {"flashPart", "flash part", PartFactsText(*part), PartFactsJson(*part).text()});
	else
		fields.push_back(
		    Unknown("flashPart", "flash part", "not in the table of real parts"));
	if (const std::optional<uint8_t> status = ReadFlashStatus(camera))
		fields.push_back({"flashStatus", "flash status", StatusText(*status, part),
		                  StatusJson(*status, part).text()});
	else
		fields.push_back(Unreadable("flashStatus", "flash status"));
	std::string unread;
	for (const Field &field : fields)
		if (field.unread)
			unread += (unread.empty() ? "" : ", ") + field.label;
	if (unread.empty()) {
		PrintResult(options, Json(fields), Text(fields));
		return ExitOk;
	}
	// The rest is printed all the same; the run fails, naming what the camera did not answer.
	if (!options.json)
		std::fputs(Text(fields).c_str(), stdout);
	return PrintFailure(options.json, ExitDeviceFailure,
	                    "the camera did not answer for: " + unread, Json(fields));
}

} // namespace

std::vector<Command> IdentifyCommands()
{
	return {
	    {"identify", "", "", "controller model, ROM revision, table row, ChipId and flash",
	     IdentifyCommand},
	};
}

} // namespace tevra::tool
