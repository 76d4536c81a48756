// One JSON object on one line, as the tool prints results with --json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tevra::tool {

class JsonObject
{
public:
	JsonObject &add(const std::string &key, const std::string &value);
	JsonObject &add(const std::string &key, const char *value)
	{
		return add(key, std::string(value));
	}
	JsonObject &add(const std::string &key, uint64_t value);
	JsonObject &add(const std::string &key, bool value);
	// A value that is already JSON text (an array or a nested object).
	JsonObject &addRaw(const std::string &key, const std::string &json);
	std::string text() const { return "{" + body_ + "}"; }
	void print() const;

	static std::string Quote(const std::string &text);
	// Bytes as a JSON array of numbers.
	static std::string Bytes(const uint8_t *bytes, size_t count);
	// Objects as a JSON array.
	static std::string List(const std::vector<JsonObject> &objects);

private:
	void key(const std::string &name);
	std::string body_;
};

} // namespace tevra::tool
