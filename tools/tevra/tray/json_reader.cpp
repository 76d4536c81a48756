// A small recursive JSON reader: objects, arrays, strings with their escapes, numbers, literals.
#include "tools/tevra/tray/json_reader.h"

#include <cstdlib>
#include <cstring>

namespace tevra::tool {

namespace {

// Deeper nesting than the tool ever prints is refused rather than followed.
constexpr int DeepestNesting = 64;
constexpr unsigned HighSurrogates = 0xD800;
constexpr unsigned LowSurrogates = 0xDC00;
constexpr unsigned SurrogateEnd = 0xE000;

class Reader
{
public:
	explicit Reader(const std::string &text) : text_(text) {}

	bool value(JsonValue &out, int depth)
	{
		space();
		if (depth > DeepestNesting || at_ >= text_.size())
			return false;
		const char c = text_[at_];
		if (c == '{')
			return object(out, depth);
		if (c == '[')
			return array(out, depth);
		if (c == '"') {
			out.kind = JsonValue::Kind::String;
			return string(out.text);
		}
		if (literal("true")) {
			out.kind = JsonValue::Kind::Bool;
			out.boolean = true;
			return true;
		}
		if (literal("false")) {
			out.kind = JsonValue::Kind::Bool;
			return true;
		}
		if (literal("null"))
			return true;
		return number(out);
	}

	bool atEnd()
	{
		space();
		return at_ == text_.size();
	}

private:
	void space()
	{
		while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) && text_[at_])
			++at_;
	}

	bool literal(const char *word)
	{
		const size_t length = std::strlen(word);
		if (text_.compare(at_, length, word) != 0)
			return false;
		at_ += length;
		return true;
	}

	bool take(char c)
	{
		space();
		if (at_ < text_.size() && text_[at_] == c) {
			++at_;
			return true;
		}
		return false;
	}

	bool object(JsonValue &out, int depth)
	{
		out.kind = JsonValue::Kind::Object;
		++at_;
		if (take('}'))
			return true;
		do {
			space();
			std::string key;
			JsonValue member;
			if (at_ >= text_.size() || text_[at_] != '"' || !string(key) ||
			    !take(':') || !value(member, depth + 1))
				return false;
			out.members.push_back({std::move(key), std::move(member)});
		} while (take(','));
		return take('}');
	}

	bool array(JsonValue &out, int depth)
	{
		out.kind = JsonValue::Kind::Array;
		++at_;
		if (take(']'))
			return true;
		do {
			JsonValue item;
			if (!value(item, depth + 1))
				return false;
			out.items.push_back(std::move(item));
		} while (take(','));
		return take(']');
	}

	bool hex4(unsigned &code)
	{
		if (at_ + 4 > text_.size())
			return false;
		code = 0;
		for (int i = 0; i < 4; ++i) {
			const char c = text_[at_++];
			const char *digits = "0123456789abcdef";
			const char *digit = std::strchr(digits, c | 0x20);
			if (!c || !digit)
				return false;
			code = code * 16 + unsigned(digit - digits);
		}
		return true;
	}

	static void appendUtf8(std::string &out, unsigned code)
	{
		if (code < 0x80) {
			out += char(code);
		} else if (code < 0x800) {
			out += char(0xC0 | (code >> 6));
			out += char(0x80 | (code & 0x3F));
		} else if (code < 0x10000) {
			out += char(0xE0 | (code >> 12));
			out += char(0x80 | ((code >> 6) & 0x3F));
			out += char(0x80 | (code & 0x3F));
		} else {
			out += char(0xF0 | (code >> 18));
			out += char(0x80 | ((code >> 12) & 0x3F));
			out += char(0x80 | ((code >> 6) & 0x3F));
			out += char(0x80 | (code & 0x3F));
		}
	}

	bool escape(std::string &out)
	{
		if (at_ >= text_.size())
			return false;
		const char c = text_[at_++];
		const char *from = "\"\\/bfnrt";
		const char *to = "\"\\/\b\f\n\r\t";
		if (const char *known = c ? std::strchr(from, c) : nullptr) {
			out += to[known - from];
			return true;
		}
		unsigned code = 0;
		if (c != 'u' || !hex4(code))
			return false;
		if (code >= HighSurrogates && code < LowSurrogates) {
			unsigned low = 0;
			if (!literal("\\u") || !hex4(low) || low < LowSurrogates ||
			    low >= SurrogateEnd)
				return false;
			code = 0x10000 + ((code - HighSurrogates) << 10) + (low - LowSurrogates);
		}
		appendUtf8(out, code);
		return true;
	}

	bool string(std::string &out)
	{
		++at_;
		while (at_ < text_.size()) {
			const char c = text_[at_++];
			if (c == '"')
				return true;
			if (c == '\\') {
				if (!escape(out))
					return false;
			} else if (static_cast<unsigned char>(c) < 0x20) {
				return false;
			} else {
				out += c;
			}
		}
		return false;
	}

	bool number(JsonValue &out)
	{
		const char *start = text_.c_str() + at_;
		char *end = nullptr;
		out.number = std::strtod(start, &end);
		if (end == start || (*start != '-' && (*start < '0' || *start > '9')))
			return false;
		out.kind = JsonValue::Kind::Number;
		out.text.assign(start, size_t(end - start));
		at_ += size_t(end - start);
		return true;
	}

	const std::string &text_;
	size_t at_ = 0;
};

} // namespace

const JsonValue *JsonValue::find(const std::string &key) const
{
	for (const auto &[name, value] : members)
		if (name == key)
			return &value;
	return nullptr;
}

std::optional<JsonValue> ParseJson(const std::string &text)
{
	Reader reader(text);
	JsonValue value;
	if (!reader.value(value, 0) || !reader.atEnd())
		return std::nullopt;
	return value;
}

} // namespace tevra::tool
