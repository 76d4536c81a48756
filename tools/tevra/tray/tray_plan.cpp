// Which cameras a tray takes, and the command line of each camera's worker.
#include "tools/tevra/tray/tray_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>

#include "tools/tevra/cameras/sim_device_options.h"
#include "tools/tevra/cli/numbers.h"
#include "files/file_names.h"

namespace tevra::tool {

namespace {

// The most workers a tray starts at once with --jobs.
constexpr uint64_t MostJobs = 1024;

// Words of a file name that each camera fills in with its own.
constexpr const char *IndexField = "{index}";
constexpr const char *SerialField = "{serial}";
constexpr const char *BusField = "{bus}";

// The command groups that act on one camera; the rest need none or are the tool's own.
constexpr const char *CameraGroups[] = {"identify", "reg", "sensor", "flash"};

// Global options that take a value: the workers get them as given, --device each its own.
constexpr const char *ValueOptions[] = {"--trace", "--transport", "--device"};
// Global options without a value.
constexpr const char *FlagOptions[] = {"--quiet", "--json", "--progress", "--wait"};

// "--name VALUE", "--name=VALUE" (and "-x VALUE" for a short form) at words[i]: the value,
// with i moved past it.
std::optional<std::string> ValueAt(const std::vector<std::string> &words, size_t &i,
                                   const std::string &name, const char *shortName = nullptr)
{
	const std::string &word = words[i];
	if (word == name || (shortName && word == shortName)) {
		if (i + 1 == words.size())
			throw UsageError(word + " needs a value");
		return words[++i];
	}
	if (word.rfind(name + "=", 0) == 0)
		return word.substr(name.size() + 1);
	return std::nullopt;
}

bool TakesValue(const std::string &word)
{
	return std::any_of(std::begin(ValueOptions), std::end(ValueOptions),
	                   [&](const char *name) { return word == name; });
}

} // namespace

std::vector<std::string> TrayCommand(const std::vector<std::string> &words)
{
	std::vector<std::string> command;
	for (size_t i = 0; i < words.size(); ++i) {
		if (TakesValue(words[i])) {
			++i;
			continue;
		}
		const bool global =
		    std::any_of(std::begin(FlagOptions), std::end(FlagOptions),
		                [&](const char *name) { return words[i] == name; }) ||
		    std::any_of(std::begin(ValueOptions), std::end(ValueOptions),
		                [&](const char *name) {
			                return words[i].rfind(std::string(name) + "=", 0) == 0;
		                });
		// Before the command words every option is the tool's (--wait=5 and the like).
		const bool before = command.empty() && words[i].rfind("-", 0) == 0;
		if (!global && !before)
			command.push_back(words[i]);
	}
	return command;
}

namespace {

std::optional<std::string> TraceFile(const std::vector<std::string> &words)
{
	for (size_t i = 0; i < words.size(); ++i)
		if (auto value = ValueAt(words, i, "--trace"))
			return value;
	return std::nullopt;
}

// The file a command writes, from its own arguments: flash read FILE, sensor dump -o FILE.
std::optional<std::string> OutputOf(const std::vector<std::string> &command)
{
	if (command.size() < 2)
		return std::nullopt;
	Arguments args({command.begin() + 2, command.end()});
	try {
		if (command[0] == "flash" && command[1] == "read") {
			for (const char *option : {"via", "offset", "length"})
				args.takeOption(option);
			return args.takePositional("FILE");
		}
		if (command[0] == "sensor" && command[1] == "dump") {
			if (auto file = args.takeShortOption('o'))
				return file;
			return args.takeOption("output");
		}
	} catch (const UsageError &) {
		// The worker says what is wrong with its arguments.
	}
	return std::nullopt;
}

// A serial or bus path as a part of a file name: what a name cannot hold becomes '_'.
std::string FileNamePart(const std::string &text)
{
	std::string part = text;
	for (char &c : part)
		if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' &&
		    c != '_')
			c = '_';
	return part;
}

std::string Replaced(std::string word, const std::string &field, const std::string &value)
{
	for (size_t at = word.find(field); at != std::string::npos;
	     at = word.find(field, at + value.size()))
		word.replace(at, field.size(), value);
	return word;
}

std::string Filled(const std::string &word, size_t index, const TrayCamera &camera)
{
	std::string filled = Replaced(word, IndexField, std::to_string(index));
	filled = Replaced(filled, SerialField, FileNamePart(camera.serial));
	return Replaced(filled, BusField, FileNamePart(camera.busPath));
}

// The one file a name stands for, however it is written.
std::string SameFileKey(const std::string &path)
{
	std::error_code error;
	const std::filesystem::path absolute =
	    std::filesystem::absolute(files::FilePath(path), error);
	const std::filesystem::path full = std::filesystem::weakly_canonical(absolute, error);
	return files::PathText(error ? absolute.lexically_normal() : full);
}

// The files a simulated camera is kept in; two workers must not share one.
std::vector<std::string> SimFiles(const SimDeviceOptions &options)
{
	std::vector<std::string> files;
	for (const std::string *file : {&options.stateFile, &options.flashFile})
		if (!file->empty())
			files.push_back(SameFileKey(*file));
	return files;
}

void CheckCommand(const std::vector<std::string> &words)
{
	const std::vector<std::string> command = TrayCommand(words);
	if (command.empty())
		throw UsageError("no command given");
	const bool onCamera = std::any_of(std::begin(CameraGroups), std::end(CameraGroups),
	                                  [&](const char *group) { return command[0] == group; });
	if (!onCamera)
		throw UsageError("'" + command[0] +
		                 "' does not act on a camera: --all, --jobs and several --device "
		                 "are for identify, reg, sensor and flash");
}

} // namespace

std::string TrayCamera::label(size_t index) const
{
	std::string text = std::to_string(index) + " " + (name.empty() ? device : name);
	if (!serial.empty())
		text += " serial " + serial;
	else if (!busPath.empty())
		text += " at " + busPath;
	return text;
}

bool IsTrayCommandLine(const std::vector<std::string> &words)
{
	size_t devices = 0;
	bool begun = false;
	for (size_t i = 0; i < words.size(); ++i) {
		const std::string &word = words[i];
		begun = begun || word.empty() || word[0] != '-';
		// After the command words --all is the command's own (flash erase --all).
		if ((word == "--all" && !begun) || word == "--jobs" ||
		    word.rfind("--jobs=", 0) == 0)
			return true;
		if (word == "--device" || word == "-d") {
			++devices;
			++i;
		} else if (word.rfind("--device=", 0) == 0)
			++devices;
		else if (TakesValue(word))
			++i;
	}
	return devices > 1;
}

TrayRequest ParseTrayRequest(const std::vector<std::string> &words)
{
	TrayRequest request;
	bool jobsGiven = false;
	bool begun = false;
	for (size_t i = 0; i < words.size(); ++i) {
		const std::string &word = words[i];
		begun = begun || word.empty() || word[0] != '-';
		if (auto device = ValueAt(words, i, "--device", "-d"))
			request.devices.push_back(*device);
		else if (auto jobs = ValueAt(words, i, "--jobs")) {
			if (jobsGiven)
				throw UsageError("--jobs given twice");
			jobsGiven = true;
			request.jobs = size_t(ParseNumber(*jobs, "--jobs", 1, MostJobs));
		} else if (word == "--all" && !begun)
			request.all = true;
		else if (word == "--json")
			request.json = true;
		else if (word == "--progress")
			request.progress = true;
		else {
			if (word == "--quiet")
				request.quiet = true;
			request.words.push_back(word);
			if (TakesValue(word) && i + 1 < words.size())
				request.words.push_back(words[++i]);
		}
	}
	if (request.devices.empty() && !request.all)
		request.devices.push_back("sim");
	CheckCommand(request.words);
	return request;
}

bool TrayNeedsList(const TrayRequest &request)
{
	return std::any_of(request.devices.begin(), request.devices.end(),
	                   [](const std::string &device) { return !IsSimDevice(device); }) ||
	       (request.all && request.devices.empty());
}

std::vector<TrayCamera> ChooseTrayCameras(const TrayRequest &request,
                                          const std::vector<CameraInfo> &listed,
                                          const std::string &searched)
{
	std::vector<size_t> real;
	std::vector<TrayCamera> cameras;
	std::map<std::string, std::string> simFiles; // file -> the description that keeps it
	auto takeReal = [&](size_t index) {
		if (std::find(real.begin(), real.end(), index) != real.end())
			return; // named twice: it is one camera
		real.push_back(index);
		const CameraInfo &camera = listed[index];
		cameras.push_back({camera.node, camera.name, camera.serial, camera.busPath});
	};
	if (request.all && request.devices.empty()) {
		if (listed.empty())
			throw DeviceError("no camera found (searched " + searched + ")");
		for (size_t i = 0; i < listed.size(); ++i)
			takeReal(i);
		return cameras;
	}
	for (const std::string &device : request.devices) {
		if (IsSimDevice(device)) {
			const SimDeviceOptions options = ParseSimDevice(device);
			for (const std::string &file : SimFiles(options)) {
				auto [at, fresh] = simFiles.emplace(file, device);
				if (!fresh)
					throw UsageError(
					    "'" + at->second + "' and '" + device +
					    "' keep their camera in the same file: give each "
					    "simulated camera its own");
			}
			cameras.push_back({device, "", options.serial, ""});
			continue;
		}
		if (request.all) {
			for (size_t index : MatchCameras(device, listed, searched))
				takeReal(index);
			continue;
		}
		const CameraInfo &camera = SelectCamera(device, listed, searched);
		takeReal(size_t(&camera - listed.data()));
	}
	return cameras;
}

std::vector<std::vector<std::string>> WorkerCommandLines(const TrayRequest &request,
                                                         const std::vector<TrayCamera> &cameras,
                                                         bool progressLines)
{
	std::vector<std::vector<std::string>> lines;
	std::map<std::string, size_t> written; // file -> the camera that writes it
	for (size_t index = 0; index < cameras.size(); ++index) {
		std::vector<std::string> words = {"--device", cameras[index].device, "--json"};
		if (progressLines)
			words.push_back("--progress");
		for (const std::string &word : request.words)
			words.push_back(Filled(word, index, cameras[index]));
		if (cameras.size() > 1) {
			const std::vector<std::string> command = TrayCommand(words);
			for (const std::optional<std::string> &file :
			     {OutputOf(command), TraceFile(words)}) {
				if (!file)
					continue;
				if (*file == "-")
					throw UsageError(
					    "several cameras cannot all write to stdout ('-'): "
					    "name a file for each with {index}, {serial} or "
					    "{bus}");
				auto [at, fresh] = written.emplace(SameFileKey(*file), index);
				if (!fresh)
					throw UsageError("cameras " + std::to_string(at->second) +
					                 " and " + std::to_string(index) +
					                 " would both write '" + *file +
					                 "': name a file for each with {index}, "
					                 "{serial} or {bus}");
			}
		}
		lines.push_back(std::move(words));
	}
	return lines;
}

} // namespace tevra::tool
