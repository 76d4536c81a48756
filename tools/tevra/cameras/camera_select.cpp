// SelectCamera: which listed camera a --device description names.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "tools/tevra/cameras/camera_finder.h"

namespace tevra::tool {

namespace {

// Turns a --device description into one entry of a camera list. MatchCameras picks the reading by
// form: digits alone are a list index, a leading "usb:" goes to MatchUsb, and the rest goes to
// MatchText. The matchers return indexes into the caller's list, and MatchCameras throws rather
// than return none. SelectCamera adds the demand for a single match and returns a reference into
// that same list, so the list must outlive the result.
constexpr const char *UsbPrefix = "usb:";

bool AllDigits(const std::string &text)
{
	// all_of accepts empty text, which std::stoul would then throw on, hence the separate test.
	return !text.empty() && std::all_of(text.begin(), text.end(),
	                                    [](unsigned char c) { return std::isdigit(c); });
}

std::string Lower(std::string text)
{
	for (char &c : text)
		c = char(std::tolower(static_cast<unsigned char>(c)));
	return text;
}

uint16_t ParseUsbId(const std::string &text, const std::string &description)
{
	// Checked before std::stoul, which by itself would take a sign, leading blanks or "0x". Four
	// digits at most also keep the value within uint16_t.
	if (text.empty() || text.size() > 4 ||
	    !std::all_of(text.begin(), text.end(),
	                 [](unsigned char c) { return std::isxdigit(c); }))
		throw UsageError("'" + description +
		                 "' is not usb:VID:PID[:SERIAL|:N] with four hex digits each");
	return uint16_t(std::stoul(text, nullptr, 16));
}

// usb:VID:PID[:SERIAL|:N]: the serial compared whole; where no camera of those ids carries
// it, a number N picks the Nth of them (from 0, in list order), for cameras without serials.
std::vector<size_t> MatchUsb(const std::string &description, const std::vector<CameraInfo> &cameras)
{
	std::string rest = description.substr(std::string(UsbPrefix).size());
	size_t colon = rest.find(':');
	if (colon == std::string::npos)
		throw UsageError("'" + description +
		                 "' is not usb:VID:PID[:SERIAL|:N] with four hex digits each");
	const uint16_t vendor = ParseUsbId(rest.substr(0, colon), description);
	rest = rest.substr(colon + 1);
	// "usb:04f2:b071:1" has left "b071:1" here: product 0xb071, serial "1". Without a second
	// colon, substr takes all that is left as the product.
	colon = rest.find(':');
	const uint16_t product = ParseUsbId(rest.substr(0, colon), description);
	const bool withSerial = colon != std::string::npos;
	const std::string serial = withSerial ? rest.substr(colon + 1) : "";

	// `ids` keeps the cameras that match by vendor and product, `found` those whose serial agrees
	// too; the number N below counts in `ids`.
	std::vector<size_t> ids, found;
	for (size_t i = 0; i < cameras.size(); ++i)
		if (cameras[i].vendorId == vendor && cameras[i].productId == product) {
			ids.push_back(i);
			if (!withSerial || cameras[i].serial == serial)
				found.push_back(i);
		}
	// Three digits at most, so std::stoul cannot overflow; a longer run of digits can match as a
	// serial but is no position.
	const bool number = !serial.empty() && serial.size() <= 3 &&
	                    serial.find_first_not_of("0123456789") == std::string::npos;
	// With cameras of these ids at list indexes 1 and 4, ":1" gives ids[1], which is 4, unless one
	// of them has the serial "1".
	if (withSerial && found.empty() && number && std::stoul(serial) < ids.size())
		found.push_back(ids[std::stoul(serial)]);
	return found;
}

// A link to a node (/dev/v4l/by-id/...) names the node it points to.
std::string Resolved(const std::string &path)
{
	// The error_code form does not throw for a path that does not exist; such a path is compared
	// as it was typed.
	std::error_code error;
	const auto target = std::filesystem::canonical(path, error);
	return error ? path : target.string();
}

// The node or bus path exactly; failing that, the whole name as it is spelled, so that
// cameras whose names differ only in case stay apart; failing that, a part of the name, in
// any case.
std::vector<size_t> MatchText(const std::string &description,
                              const std::vector<CameraInfo> &cameras)
{
	// A bare word is not resolved, since it would be looked up in the current directory.
	const std::string node =
	    description.find('/') != std::string::npos ? Resolved(description) : description;
	std::vector<size_t> found;
	for (size_t i = 0; i < cameras.size(); ++i)
		if (cameras[i].node == description || cameras[i].node == node ||
		    cameras[i].busPath == description)
			found.push_back(i);
	// A description with a slash ends here even without a match: it is never tried as a camera
	// name.
	if (!found.empty() || description.find('/') != std::string::npos)
		return found;
	for (size_t i = 0; i < cameras.size(); ++i)
		if (cameras[i].name == description)
			found.push_back(i);
	if (!found.empty())
		return found;
	for (size_t i = 0; i < cameras.size(); ++i)
		if (Lower(cameras[i].name).find(Lower(description)) != std::string::npos)
			found.push_back(i);
	return found;
}

std::string Describe(size_t index, const CameraInfo &camera)
{
	// The leading index is one that --device takes as well, so the user can copy it from the error
	// message.
	return std::to_string(index) + ": " + camera.name + " " + UsbIdText(camera) + " " +
	       camera.busPath + " " + camera.node;
}

} // namespace

bool CameraInfo::hasOurUnit() const
{
	return std::any_of(units.begin(), units.end(), [](const CameraUnit &u) { return u.ours; });
}

std::string UsbIdText(const CameraInfo &camera)
{
	char text[16];
	std::snprintf(text, sizeof(text), "%04x:%04x", camera.vendorId, camera.productId);
	return text;
}

std::vector<size_t> MatchCameras(const std::string &description,
                                 const std::vector<CameraInfo> &cameras,
                                 const std::string &searched)
{
	if (AllDigits(description)) {
		// Seven digits or more skip std::stoul, which throws on a number too large for it, and get
		// an index that the range test below refuses.
		const size_t index =
		    description.size() > 6 ? cameras.size() : size_t(std::stoul(description));
		if (index >= cameras.size())
			throw DeviceError("no camera " + description + ": " +
			                  std::to_string(cameras.size()) + " found (searched " +
			                  searched + "); see 'tevra list'");
		return {index};
	}
	// rfind with position 0 tests the start of the text alone, and in this exact case: "USB:..."
	// is matched as text.
	const std::vector<size_t> found = description.rfind(UsbPrefix, 0) == 0
	                                      ? MatchUsb(description, cameras)
	                                      : MatchText(description, cameras);
	if (found.empty())
		throw DeviceError("no camera matches '" + description + "' (searched " + searched +
		                  "); see 'tevra list'");
	return found;
}

const CameraInfo &SelectCamera(const std::string &description,
                               const std::vector<CameraInfo> &cameras, const std::string &searched)
{
	const std::vector<size_t> found = MatchCameras(description, cameras, searched);
	if (found.size() > 1) {
		std::string names;
		for (size_t index : found)
			names += "\n  " + Describe(index, cameras[index]);
		throw UsageError("'" + description + "' matches " + std::to_string(found.size()) +
		                 " cameras; name one of them:" + names);
	}
	// MatchCameras never returns an empty vector, so found[0] exists.
	return cameras[found[0]];
}

} // namespace tevra::tool
