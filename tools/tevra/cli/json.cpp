// JsonObject: keys in insertion order, strings escaped.
#include "tools/tevra/cli/json.h"

#include <cstdio>

namespace tevra::tool {

std::string JsonObject::Quote(const std::string &text)
{
	std::string out = "\"";
	// Read as unsigned, so bytes from 0x80 up, as in UTF-8, are not negative and taken for control
	// characters below; they pass through unchanged.
	for (unsigned char c : text) {
		if (c == '"' || c == '\\') {
			out += '\\';
			out += char(c);
		} else if (c < 0x20) {
			char escaped[8];
			std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
			out += escaped;
		} else {
			out += char(c);
		}
	}
	return out + "\"";
}

std::string JsonObject::Bytes(const uint8_t *bytes, size_t count)
{
	std::string list = "[";
	for (size_t i = 0; i < count; ++i) {
		if (i)
			list += ',';
		list += std::to_string(bytes[i]);
	}
	return list + "]";
}

std::string JsonObject::List(const std::vector<JsonObject> &objects)
{
	std::string list = "[";
	for (size_t i = 0; i < objects.size(); ++i) {
		if (i)
			list += ',';
		list += objects[i].text();
	}
	return list + "]";
}

void JsonObject::key(const std::string &name)
{
	// body_ holds the members without the outer braces, so an empty body means this is the first
	// and takes no comma. A name added twice appears twice.
	if (!body_.empty())
		body_ += ",";
	body_ += Quote(name) + ":";
}

JsonObject &JsonObject::add(const std::string &name, const std::string &value)
{
	key(name);
	body_ += Quote(value);
	return *this;
}

JsonObject &JsonObject::add(const std::string &name, uint64_t value)
{
	key(name);
	body_ += std::to_string(value);
	return *this;
}

// A string literal converts to bool more readily than to std::string; the const char * overload in
// the class keeps such text from landing here.
JsonObject &JsonObject::add(const std::string &name, bool value)
{
	key(name);
	body_ += value ? "true" : "false";
	return *this;
}

// The text goes in unquoted and unchecked, so it must be one complete JSON value, such as null or
// what List() returns.
JsonObject &JsonObject::addRaw(const std::string &name, const std::string &json)
{
	key(name);
	body_ += json;
	return *this;
}

void JsonObject::print() const
{
	std::printf("%s\n", text().c_str());
}

} // namespace tevra::tool
