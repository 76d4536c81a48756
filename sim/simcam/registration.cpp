// RegisterSimCam and UnregisterSimCam: the class and instance keys in the registry.
#include "sim/simcam/registration.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "sim/simcam/simcam_ids.h"
#include "platform/moniker_properties.h"
#include "sim/usb_camera_descriptors.h"

namespace tevra::simcam {
namespace {

constexpr wchar_t ClassesKey[] = L"Software\\Classes";
// CLSID_VideoInputDeviceCategory, whose Instance subkeys the device enumerator lists.
constexpr wchar_t VideoInputCategoryKey[] =
    L"CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance";
constexpr wchar_t InprocServerKey[] = L"InprocServer32";
constexpr wchar_t ThreadingModelValue[] = L"ThreadingModel";
// Both: callers in any apartment get the object itself, not a proxy that would answer none
// of the Kernel Streaming interfaces.
constexpr wchar_t ThreadingModelBoth[] = L"Both";
constexpr wchar_t ClassDescription[] = L"Tevra simulated camera";
// Instance keys of ours are named by this prefix and the camera's name.
constexpr wchar_t InstanceKeyPrefix[] = L"tevra-sim ";
// The interface class of video capture devices, ending a capture device's path.
constexpr char CaptureInterfaceClass[] = "{65E8773D-8F56-11D0-A3B9-00A0C9223196}";

// Converts in two calls, the first only measuring. With -1 as input length the count includes the
// terminator: "cam" gives 4, and the last resize cuts the string back to 3. A result of 0 is a
// failed conversion and 1 an empty text; both come back as an empty string.
std::wstring Wide(const std::string &text)
{
	int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
	if (length <= 1)
		return {};
	std::wstring out(size_t(length), L'\0');
	MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), length);
	out.resize(size_t(length - 1));
	return out;
}

std::string Narrow(const std::wstring &text)
{
	int length =
	    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
	if (length <= 1)
		return {};
	std::string out(size_t(length), '\0');
	WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), length, nullptr, nullptr);
	out.resize(size_t(length - 1));
	return out;
}

HKEY Root(RegistryScope scope)
{
	return scope == RegistryScope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::string RootName(RegistryScope scope)
{
	return scope == RegistryScope::Machine ? "HKLM" : "HKCU";
}

// Builds the one error text that all registry writers here throw, so `key` is expected relative to
// Software\Classes, which is put in front of it again. The text buffer starts out empty, so a code
// without a system message still gives the number alone.
[[noreturn]] void Fail(const std::string &what, RegistryScope scope, const std::wstring &key,
                       LONG error)
{
	char text[256] = "";
	// IGNORE_INSERTS is needed because system messages may contain placeholders such as %1, and no
	// arguments are passed for them.
	FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
	               DWORD(error), 0, text, sizeof(text), nullptr);
	std::string reason = text;
	// System messages end in a full stop and a line break, which would otherwise land inside the
	// parentheses added below.
	while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
	                           reason.back() == ' ' || reason.back() == '.'))
		reason.pop_back();
	std::string message = what + " " + RootName(scope) + "\\" + Narrow(ClassesKey) + "\\" +
	                      Narrow(key) + ": error " + std::to_string(error);
	if (!reason.empty())
		message += " (" + reason + ")";
	if (error == ERROR_ACCESS_DENIED && scope == RegistryScope::Machine)
		message += "; run it as administrator, or register for this user with --user";
	throw std::runtime_error(message);
}

// One open key, closed when it goes.
class Key
{
public:
	Key() = default;
	~Key()
	{
		if (key_)
			RegCloseKey(key_);
	}
	Key(const Key &) = delete;
	Key &operator=(const Key &) = delete;
	// For passing to the registry calls that open a key. Use it on an empty Key only: a second
	// open would overwrite the first handle, and the destructor closes just the last one.
	HKEY *out() { return &key_; }
	HKEY get() const { return key_; }

private:
	HKEY key_ = nullptr;
};

// Below HKxx\Software\Classes.
void CreateKey(RegistryScope scope, const std::wstring &path, Key &key)
{
	const std::wstring full = std::wstring(ClassesKey) + L"\\" + path;
	// Creates missing parent keys as well and opens a key that already exists, so registering the
	// same camera again overwrites its values instead of failing.
	LONG error = RegCreateKeyExW(Root(scope), full.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
	                             key.out(), nullptr);
	if (error != ERROR_SUCCESS)
		Fail("cannot create", scope, path, error);
}

// Any failure counts as "not there", whether the key is missing or access is denied; the caller
// then sees an empty list and no exception.
bool OpenKey(RegistryScope scope, const std::wstring &path, Key &key)
{
	const std::wstring full = std::wstring(ClassesKey) + L"\\" + path;
	return RegOpenKeyExW(Root(scope), full.c_str(), 0, KEY_READ, key.out()) == ERROR_SUCCESS;
}

void SetString(RegistryScope scope, const std::wstring &path, Key &key, const wchar_t *name,
               const std::wstring &value)
{
	// REG_SZ data is measured in bytes and includes the terminator: with 2-byte characters, "Both"
	// is stored as (4 + 1) * 2 = 10 bytes.
	LONG error = RegSetValueExW(key.get(), name, 0, REG_SZ,
	                            reinterpret_cast<const BYTE *>(value.c_str()),
	                            DWORD((value.size() + 1) * sizeof(wchar_t)));
	if (error != ERROR_SUCCESS)
		Fail("cannot write", scope, path, error);
}

// Returns empty for a value that is missing, is not REG_SZ or does not fit the buffer, so callers
// cannot tell these from an empty string.
std::wstring GetString(HKEY key, const wchar_t *name)
{
	wchar_t value[1024];
	DWORD type = 0;
	// One character is held back because the registry may store a string without its terminator;
	// the line after the query adds one at the end of the data. That leaves room for 1023
	// characters.
	DWORD size = sizeof(value) - sizeof(wchar_t);
	if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &size) !=
	        ERROR_SUCCESS ||
	    type != REG_SZ)
		return {};
	value[size / sizeof(wchar_t)] = L'\0';
	return value;
}

void DeleteTree(RegistryScope scope, const std::wstring &path)
{
	const std::wstring full = std::wstring(ClassesKey) + L"\\" + path;
	LONG error = RegDeleteTreeW(Root(scope), full.c_str());
	// A tree that is already gone counts as removed, so unregistering can be repeated.
	if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
		Fail("cannot remove", scope, path, error);
}

std::wstring ClassKey()
{
	return L"CLSID\\" + Wide(SimCamClassIdText());
}

// The instance subkeys whose CLSID value is our class.
std::vector<std::pair<std::wstring, SimCamInstance>> OurInstances(RegistryScope scope)
{
	std::vector<std::pair<std::wstring, SimCamInstance>> found;
	Key category;
	if (!OpenKey(scope, VideoInputCategoryKey, category))
		return found;
	const std::wstring ours = Wide(SimCamClassIdText());
	// Collects everything before the caller deletes anything. Removing subkeys during the
	// enumeration would shift the indexes and make it skip entries.
	for (DWORD index = 0;; ++index) {
		wchar_t name[256];
		DWORD length = sizeof(name) / sizeof(name[0]);
		if (RegEnumKeyExW(category.get(), index, name, &length, nullptr, nullptr, nullptr,
		                  nullptr) != ERROR_SUCCESS)
			break;
		Key instance;
		if (RegOpenKeyExW(category.get(), name, 0, KEY_READ, instance.out()) !=
		    ERROR_SUCCESS)
			continue;
		// The comparison ignores case, since the hexadecimal digits of a class id may be written
		// either way. An instance without a CLSID value reads as empty and is skipped too.
		if (CompareStringOrdinal(
		        GetString(instance.get(), windows::ClassIdProperty).c_str(), -1,
		        ours.c_str(), -1, TRUE) != CSTR_EQUAL)
			continue;
		SimCamInstance camera;
		camera.name = Narrow(GetString(instance.get(), windows::FriendlyNameProperty));
		camera.stateFile = Narrow(GetString(instance.get(), StateFileProperty));
		camera.devicePath = Narrow(GetString(instance.get(), windows::DevicePathProperty));
		found.emplace_back(name, camera);
	}
	return found;
}

} // namespace

std::string SimCamClassIdText()
{
	const ClassId &id = SimCamClassId;
	// The text takes 38 characters and a terminator, so 40 is enough. The id of this class comes
	// out as {7700B42A-3866-44A5-9C49-D08CF779C3DB}.
	char text[40];
	std::snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
	              static_cast<unsigned long>(id.data1), id.data2, id.data3, id.data4[0],
	              id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6],
	              id.data4[7]);
	return text;
}

std::string SimCamDllBesideProgram()
{
	wchar_t program[MAX_PATH];
	const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
	// A result equal to the buffer size means the path was cut off, and a cut path would point to
	// the wrong folder.
	if (length == 0 || length == MAX_PATH)
		return {};
	std::wstring path(program, length);
	// Keeps the folder with its separator: in C:\bin\app.exe the last one is at index 6, so the
	// first 7 characters stay. Without any separator, npos + 1 wraps to 0 and only the file name
	// is left.
	path = path.substr(0, path.find_last_of(L"\\/") + 1) + SimCamDllName;
	if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
		return {};
	return Narrow(path);
}

std::string DefaultStateFolder()
{
	wchar_t folder[MAX_PATH];
	const DWORD length = GetEnvironmentVariableW(L"ProgramData", folder, MAX_PATH);
	// When the buffer is too small the call returns the size it needs, which is why larger results
	// are refused as well as 0 for a variable that is not set.
	if (length == 0 || length >= MAX_PATH)
		return {};
	return Narrow(std::wstring(folder, length) + L"\\tevra");
}

std::string EscapedName(const std::string &name)
{
	std::string escaped;
	for (const char c : name) {
		// The percent sign is not in this set and becomes %25 itself. That keeps the result
		// unambiguous: "Cam 1" gives %43am%201, and a name that already contains "%20" gives
		// %2520.
		if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
			escaped += c;
			continue;
		}
		char text[4];
		// The cast to unsigned char keeps bytes from 0x80 up at two digits. A negative char would
		// be widened to eight and no longer fit the four-byte buffer.
		std::snprintf(text, sizeof(text), "%%%02X",
		              unsigned(static_cast<unsigned char>(c)));
		escaped += text;
	}
	return escaped;
}

std::string SimCamDevicePath(const std::string &name)
{
	const std::string instance = EscapedName(name);
	char ids[32];
	std::snprintf(ids, sizeof(ids), "vid_%04x&pid_%04x", sim::UsbCameraVendorId,
	              sim::UsbCameraProductId);
	return std::string("\\\\?\\usb#") + ids + "#tevra-sim-" + instance + "#" +
	       CaptureInterfaceClass;
}

// Writes the class before the instance key, so the enumerator does not find a camera whose class
// is still missing. The inner blocks close each class key before the next one is opened.
void RegisterSimCam(RegistryScope scope, const std::string &dllPath, const SimCamInstance &instance)
{
	const std::wstring classKey = ClassKey();
	{
		Key key;
		CreateKey(scope, classKey, key);
		SetString(scope, classKey, key, nullptr, ClassDescription);
	}
	{
		const std::wstring path = classKey + L"\\" + InprocServerKey;
		Key key;
		CreateKey(scope, path, key);
		SetString(scope, path, key, nullptr, Wide(dllPath));
		SetString(scope, path, key, ThreadingModelValue, ThreadingModelBoth);
	}
	// The escaped name matters here beyond letter case: a backslash in a raw name would split the
	// key path into further levels.
	const std::wstring path = std::wstring(VideoInputCategoryKey) + L"\\" + InstanceKeyPrefix +
	                          Wide(EscapedName(instance.name));
	Key key;
	CreateKey(scope, path, key);
	SetString(scope, path, key, windows::FriendlyNameProperty, Wide(instance.name));
	SetString(scope, path, key, windows::ClassIdProperty, Wide(SimCamClassIdText()));
	SetString(scope, path, key, windows::DevicePathProperty, Wide(instance.devicePath));
	SetString(scope, path, key, StateFileProperty, Wide(instance.stateFile));
}

std::vector<std::string> UnregisterSimCam(RegistryScope scope, const std::string *name)
{
	std::vector<std::string> removed;
	auto instances = OurInstances(scope);
	// A null name matches every instance. A given name is compared exactly with the FriendlyName
	// value, not with the escaped key name.
	for (const auto &[key, camera] : instances) {
		if (name && camera.name != *name)
			continue;
		DeleteTree(scope, std::wstring(VideoInputCategoryKey) + L"\\" + key);
		removed.push_back(camera.name);
	}
	// Equal counts mean that no instance is left in this scope. This includes 0 and 0, so a class
	// key without any instances is cleaned up as well.
	if (removed.size() == instances.size())
		DeleteTree(scope, ClassKey());
	return removed;
}

std::vector<SimCamInstance> RegisteredSimCams(RegistryScope scope)
{
	std::vector<SimCamInstance> out;
	for (auto &entry : OurInstances(scope))
		out.push_back(entry.second);
	return out;
}

} // namespace tevra::simcam
