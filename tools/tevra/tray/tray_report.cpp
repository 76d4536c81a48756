// The tray's report: per-camera JSON Lines, the closing table, the summary and the exit rule.
#include "tools/tevra/tray/tray_report.h"

#include <algorithm>
#include <cstdio>

#include "tools/tevra/cli/errors.h"
#include "tools/tevra/cli/json.h"
#include "tools/tevra/cli/numbers.h"

namespace tevra::tool {

namespace {

// The widest the camera and outcome columns of the table grow.
constexpr size_t WidestCamera = 40;
constexpr size_t WidestOutcome = 60;
// Byte arrays longer than this are shown as their count in result lines.
constexpr size_t BytesShown = 32;
// Where the values of result lines start.
constexpr size_t KeyColumn = 20;

std::string Seconds(double seconds)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.3f", seconds);
	return text;
}

const JsonValue *Member(const CameraOutcome &outcome, const char *key)
{
	return outcome.result ? outcome.result->find(key) : nullptr;
}

std::string StringMember(const CameraOutcome &outcome, const char *key)
{
	const JsonValue *value = Member(outcome, key);
	return value && value->kind == JsonValue::Kind::String ? value->text : "";
}

bool TrueMember(const CameraOutcome &outcome, const char *key)
{
	const JsonValue *value = Member(outcome, key);
	return value && value->kind == JsonValue::Kind::Bool && value->boolean;
}

std::string CameraJson(const CameraOutcome &outcome)
{
	return JsonObject()
	    .add("index", uint64_t(outcome.index))
	    .add("device", outcome.camera.device)
	    .add("name", outcome.camera.name)
	    .add("serial", outcome.camera.serial)
	    .add("busPath", outcome.camera.busPath)
	    .text();
}

std::string Fitted(std::string text, size_t width)
{
	if (text.size() > width)
		text = text.substr(0, width - 3) + "...";
	return text;
}

// A value as compact JSON, byte arrays as hex.
std::string ValueText(const JsonValue &value)
{
	switch (value.kind) {
	case JsonValue::Kind::Null:
		return "-";
	case JsonValue::Kind::Bool:
		return value.boolean ? "yes" : "no";
	case JsonValue::Kind::Number:
	case JsonValue::Kind::String:
		return value.text;
	case JsonValue::Kind::Array: {
		const bool bytes =
		    std::all_of(value.items.begin(), value.items.end(), [](const JsonValue &item) {
			    return item.kind == JsonValue::Kind::Number && item.number >= 0 &&
			           item.number <= 0xFF;
		    });
		if (bytes && value.items.size() > BytesShown)
			return std::to_string(value.items.size()) + " bytes";
		std::string text;
		for (const JsonValue &item : value.items) {
			char hex[8];
			std::snprintf(hex, sizeof(hex), "%02X", unsigned(item.number));
			if (!text.empty())
				text += ' ';
			text += bytes ? std::string(hex) : ValueText(item);
		}
		return text;
	}
	case JsonValue::Kind::Object: {
		std::string text;
		for (const auto &[key, member] : value.members) {
			if (!text.empty())
				text += ", ";
			text += key;
			text += ' ';
			text += ValueText(member);
		}
		return text;
	}
	}
	return "";
}

} // namespace

int TrayExitCode(const std::vector<CameraOutcome> &outcomes)
{
	int code = ExitOk;
	for (const CameraOutcome &outcome : outcomes)
		code = std::max(code, outcome.exitCode);
	return code;
}

void ReadOutcome(CameraOutcome &outcome, const std::string &out, const std::string &death,
                 bool pressedTwice)
{
	std::string text = out;
	while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
		text.pop_back();
	outcome.result = ParseJson(text);
	if (outcome.result && outcome.result->kind == JsonValue::Kind::Object)
		outcome.resultText = text;
	else
		outcome.result.reset();
	if (!death.empty()) {
		outcome.error = "the camera's worker was " + death;
		return;
	}
	if (const JsonValue *error = Member(outcome, "error"))
		outcome.error = error->text;
	else if (outcome.exitCode == ExitInterrupted && !outcome.result && pressedTwice)
		outcome.error =
		    "stopped at once by a second Ctrl-C: what the flash holds in the job's "
		    "range is not known";
	else if (outcome.exitCode == ExitInterrupted && !outcome.result)
		outcome.error =
		    "interrupted (Ctrl-C) before its job began: the camera was not changed";
	else if (outcome.exitCode != ExitOk && !outcome.result)
		outcome.error = "the camera's worker ended with exit code " +
		                std::to_string(outcome.exitCode) + " without a result";
	else if (outcome.exitCode == ExitOk && !outcome.result) {
		outcome.exitCode = ExitDeviceFailure;
		outcome.error = "the camera's worker printed no result";
	}
}

std::string CameraJsonLine(const CameraOutcome &outcome)
{
	JsonObject line;
	line.addRaw("camera", CameraJson(outcome)).add("exitCode", uint64_t(outcome.exitCode));
	if (outcome.error.empty())
		line.addRaw("error", "null");
	else
		line.add("error", outcome.error);
	line.addRaw("result", outcome.resultText.empty() ? "null" : outcome.resultText)
	    .addRaw("wallSeconds", Seconds(outcome.wallSeconds));
	return line.text();
}

std::string SummaryJsonLine(const std::vector<CameraOutcome> &outcomes, double wallSeconds)
{
	std::vector<JsonObject> failed;
	for (const CameraOutcome &outcome : outcomes)
		if (outcome.exitCode != ExitOk)
			failed.push_back(JsonObject()
			                     .addRaw("camera", CameraJson(outcome))
			                     .add("exitCode", uint64_t(outcome.exitCode))
			                     .add("error", outcome.error));
	JsonObject summary;
	summary.add("cameras", uint64_t(outcomes.size()))
	    .add("succeeded", uint64_t(outcomes.size() - failed.size()))
	    .addRaw("failed", JsonObject::List(failed))
	    .add("exitCode", uint64_t(TrayExitCode(outcomes)))
	    .addRaw("wallSeconds", Seconds(wallSeconds));
	return JsonObject().addRaw("summary", summary.text()).text();
}

std::string ResultWord(const CameraOutcome &outcome)
{
	if (!outcome.started)
		return "not started";
	switch (outcome.exitCode) {
	case ExitOk:
		return "ok";
	case ExitMismatch:
		return "mismatch";
	case ExitUsage:
		return "refused";
	case ExitInterrupted:
		return "interrupted";
	default:
		return "failed";
	}
}

std::string OutcomeText(const CameraOutcome &outcome, const std::vector<std::string> &command)
{
	if (!outcome.error.empty())
		return outcome.error;
	const std::string file = StringMember(outcome, "file");
	const std::string verb = command.size() > 1 ? command[1] : "";
	if (command.empty() || command[0] != "flash" || verb == "id" || verb == "dump")
		return "";
	if (verb == "write")
		return "holds " + file +
		       (TrueMember(outcome, "verified") ? ", verified" : ", not verified");
	if (verb == "verify")
		return "holds " + file;
	if (verb == "read")
		return "read into " + file;
	if (verb == "erase")
		return "erased";
	return "";
}

std::string TrayTable(const std::vector<CameraOutcome> &outcomes,
                      const std::vector<std::string> &command, double wallSeconds)
{
	struct Row {
		std::string camera, result, outcome, requests, time;
	};
	std::vector<Row> rows = {{"camera", "result", "flash now", "requests", "camera time"}};
	for (const CameraOutcome &outcome : outcomes) {
		Row row{Fitted(outcome.camera.label(outcome.index), WidestCamera),
		        ResultWord(outcome), Fitted(OutcomeText(outcome, command), WidestOutcome),
		        "-", "-"};
		const JsonValue *requests = Member(outcome, "requests");
		if (requests && requests->kind == JsonValue::Kind::Number)
			row.requests = GroupedDigits(uint64_t(requests->number));
		const JsonValue *seconds = Member(outcome, "cameraSeconds");
		if (seconds && seconds->kind == JsonValue::Kind::Number) {
			char text[32];
			std::snprintf(text, sizeof(text), "%.1f s", seconds->number);
			row.time = text;
		}
		rows.push_back(row);
	}
	size_t widths[4] = {};
	for (const Row &row : rows) {
		widths[0] = std::max(widths[0], row.camera.size());
		widths[1] = std::max(widths[1], row.result.size());
		widths[2] = std::max(widths[2], row.outcome.size());
		widths[3] = std::max(widths[3], row.requests.size());
	}
	std::string table;
	for (const Row &row : rows) {
		char line[512];
		std::snprintf(line, sizeof(line), "%-*s  %-*s  %-*s  %*s  %s", int(widths[0]),
		              row.camera.c_str(), int(widths[1]), row.result.c_str(),
		              int(widths[2]), row.outcome.c_str(), int(widths[3]),
		              row.requests.c_str(), row.time.c_str());
		table += line;
		while (table.back() == ' ')
			table.pop_back();
		table += '\n';
	}
	size_t succeeded = 0;
	std::string failed;
	for (const CameraOutcome &outcome : outcomes) {
		if (outcome.exitCode == ExitOk) {
			++succeeded;
			continue;
		}
		if (!failed.empty())
			failed += ", ";
		failed += outcome.camera.label(outcome.index);
		failed += " (exit " + std::to_string(outcome.exitCode) + ")";
	}
	char summary[96];
	std::snprintf(summary, sizeof(summary), "%zu of %zu cameras succeeded in %.1f s", succeeded,
	              outcomes.size(), wallSeconds);
	table += summary;
	if (!failed.empty())
		table += "; not: " + failed;
	return table + "\n";
}

std::string ResultLines(const CameraOutcome &outcome)
{
	if (!outcome.result || !outcome.error.empty())
		return "";
	std::string lines = outcome.camera.label(outcome.index) + ":\n";
	for (const auto &[key, value] : outcome.result->members) {
		lines += "  ";
		lines += key;
		lines.append(key.size() < KeyColumn ? KeyColumn - key.size() : 1, ' ');
		lines += ValueText(value);
		lines += '\n';
	}
	return lines;
}

} // namespace tevra::tool
