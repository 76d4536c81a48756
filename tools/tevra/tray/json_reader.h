// Reads back the one JSON object a worker prints: enough of JSON for the tray's report.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tevra::tool {

struct JsonMember;

struct JsonValue {
	enum class Kind { Null, Bool, Number, String, Array, Object };
	Kind kind = Kind::Null;
	bool boolean = false;
	double number = 0;
	std::string text; // a string's characters, a number as written
	std::vector<JsonValue> items;
	// A pair would need JsonValue complete where it is named; this member is declared below.
	std::vector<JsonMember> members;

	// The member `key` of an object; null when there is none.
	const JsonValue *find(const std::string &key) const;
};

// One member of an object: its key and its value.
struct JsonMember {
	std::string key;
	JsonValue value;
};

// The value `text` holds, nothing but white space around it; nothing when it is not JSON.
std::optional<JsonValue> ParseJson(const std::string &text);

} // namespace tevra::tool
