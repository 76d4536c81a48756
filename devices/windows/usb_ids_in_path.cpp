// ParseUsbIds, SerialInPath and HresultText: the parts of the enumeration that need no Windows header.
#include <cctype>
#include <cstdio>

#include "devices/windows/video_input_devices.h"

namespace tevra::windows {
namespace {

// Four hex digits after the key, e.g. "vid_" then "1209"; the key matched in any case.
bool FindId(const std::string &path, const char *key, uint16_t *value)
{
	const size_t keyLength = std::char_traits<char>::length(key);
	for (size_t at = 0; at + keyLength + 4 <= path.size(); ++at) {
		size_t i = 0;
		while (i < keyLength &&
		       std::tolower(static_cast<unsigned char>(path[at + i])) == key[i])
			++i;
		if (i != keyLength)
			continue;
		unsigned id = 0;
		size_t digits = 0;
		for (; digits < 4; ++digits) {
			const char c = path[at + keyLength + digits];
			if (!std::isxdigit(static_cast<unsigned char>(c)))
				break;
			id = id * 16 +
			     unsigned(std::isdigit(static_cast<unsigned char>(c))
			                  ? c - '0'
			                  : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
		}
		if (digits == 4) {
			*value = uint16_t(id);
			return true;
		}
	}
	return false;
}

} // namespace

bool ParseUsbIds(const std::string &devicePath, uint16_t *vendorId, uint16_t *productId)
{
	uint16_t vendor = 0, product = 0;
	if (!FindId(devicePath, "vid_", &vendor) || !FindId(devicePath, "pid_", &product))
		return false;
	*vendorId = vendor;
	*productId = product;
	return true;
}

std::string SerialInPath(const std::string &devicePath)
{
	constexpr char Separator = '#';
	const size_t ids = devicePath.find(Separator);
	const size_t instance = ids == std::string::npos ? ids : devicePath.find(Separator, ids + 1);
	const size_t end =
	    instance == std::string::npos ? instance : devicePath.find(Separator, instance + 1);
	if (end == std::string::npos)
		return "";
	std::string bus = devicePath.substr(0, ids), idText = devicePath.substr(ids, instance - ids);
	for (std::string *text : {&bus, &idText})
		for (char &c : *text)
			c = char(std::tolower(static_cast<unsigned char>(c)));
	const std::string serial = devicePath.substr(instance + 1, end - instance - 1);
	if (bus.size() < 3 || bus.compare(bus.size() - 3, 3, "usb") != 0 ||
	    idText.find("&mi_") != std::string::npos || serial.empty() ||
	    serial.find('&') != std::string::npos)
		return "";
	return serial;
}

std::string HresultText(long result)
{
	char text[16];
	std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(result));
	return text;
}

} // namespace tevra::windows
