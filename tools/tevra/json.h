// One JSON object on one line, as the tool prints results with --json.
#pragma once

#include <cstdint>
#include <string>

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

private:
	void key(const std::string &name);
	std::string body_;
};

} // namespace tevra::tool
