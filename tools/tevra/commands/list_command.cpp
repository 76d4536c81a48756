// tevra list: the real cameras this build finds, and whether each carries the library's unit.
#include <cstdio>

#include "tools/tevra/cameras/camera_finder.h"
#include "tools/tevra/commands/commands.h"
#include "tools/tevra/cli/json.h"

namespace tevra::tool {

namespace {

std::string UnitsJson(const CameraInfo &camera)
{
	std::string json = "[";
	for (const CameraUnit &unit : camera.units) {
		if (json.size() > 1)
			json += ",";
		json += JsonObject()
		            .add("id", uint64_t(unit.id))
		            .add("guid", unit.guid)
		            .add("ours", unit.ours)
		            .text();
	}
	return json + "]";
}

std::string CameraJson(size_t index, const CameraInfo &camera)
{
	JsonObject object;
	object.add("index", uint64_t(index))
	    .add("name", camera.name)
	    .add("usbId", UsbIdText(camera))
	    .add("serial", camera.serial)
	    .add("busPath", camera.busPath)
	    .add("node", camera.node)
	    .addRaw("extensionUnits", UnitsJson(camera))
	    .addRaw("libraryUnit",
	            !camera.unitsKnown ? "null" : camera.hasOurUnit() ? "true" : "false");
	for (const CameraDetail &detail : camera.details)
		object.addRaw(detail.key, detail.json);
	return object.text();
}

void PrintCamera(size_t index, const CameraInfo &camera)
{
	std::printf("%zu: %s [%s]%s%s\n", index, camera.name.c_str(), UsbIdText(camera).c_str(),
	            camera.serial.empty() ? "" : " serial ", camera.serial.c_str());
	std::printf("   %-22s %s\n", "bus path", camera.busPath.c_str());
	std::printf("   %-22s %s\n", "node", camera.node.c_str());
	for (const CameraUnit &unit : camera.units)
		std::printf("   %-22s %u %s%s\n", "extension unit", unit.id, unit.guid.c_str(),
		            unit.ours ? " (the library's unit)" : "");
	if (!camera.hasOurUnit() && camera.unitsKnown)
		std::printf("   %-22s %s\n", "library's unit",
		            "missing: the exports cannot reach it");
	for (const CameraDetail &detail : camera.details)
		std::printf("   %-22s %s\n", detail.label.c_str(), detail.text.c_str());
}

int ListCommand(Arguments &args, const GlobalOptions &options)
{
	args.expectEnd();
	auto finder = MakeCameraFinder();
	const std::vector<CameraInfo> cameras = finder->list();
	if (options.json) {
		std::string list = "[";
		for (size_t i = 0; i < cameras.size(); ++i) {
			if (i)
				list += ",";
			list += CameraJson(i, cameras[i]);
		}
		JsonObject()
		    .addRaw("cameras", list + "]")
		    .add("searched", finder->searched())
		    .print();
		return ExitOk;
	}
	if (cameras.empty())
		std::printf("no camera found (searched %s)\n", finder->searched().c_str());
	for (size_t i = 0; i < cameras.size(); ++i)
		PrintCamera(i, cameras[i]);
	return ExitOk;
}

} // namespace

std::vector<Command> ListCommands()
{
	return {
	    {"list", "", "", "the real cameras found, with their extension units", nullptr, "",
	     ListCommand},
	};
}

} // namespace tevra::tool
