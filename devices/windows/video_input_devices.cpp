// VideoInputDevices: the system device enumerator's video input category and its monikers.
#include "devices/windows/video_input_devices.h"

#include <windows.h>

#include <ocidl.h>
#include <strmif.h>
#include <uuids.h>

#include <stdexcept>

#include "files/file_names.h"
#include "platform/moniker_properties.h"

namespace tevra::windows {

// Enumerates the video input category through COM and hands out capture filters by index. list()
// refills two parallel vectors, the monikers kept here and the described devices_, so one position
// means the same camera in both, and bind() uses it to find the moniker. Each stored moniker holds
// one reference, which clear() gives back. A filter from bind() is the caller's own reference, to
// be returned through release() while COM still runs on the thread.
struct VideoInputDevices::Monikers {
	std::vector<IMoniker *> items;
	~Monikers() { clear(); }
	void clear()
	{
		for (IMoniker *moniker : items)
			moniker->Release();
		items.clear();
	}
};

namespace {

std::string ReadString(IPropertyBag *bag, const wchar_t *name)
{
	VARIANT value;
	VariantInit(&value);
	value.vt = VT_BSTR;
	std::string out;
	if (bag->Read(name, &value, nullptr) == S_OK && value.vt == VT_BSTR && value.bstrVal)
		out = files::Utf8(value.bstrVal);
	VariantClear(&value);
	return out;
}

std::string DisplayName(IMoniker *moniker)
{
	std::string out;
	IBindCtx *context = nullptr;
	if (CreateBindCtx(0, &context) != S_OK)
		return out;
	LPOLESTR name = nullptr;
	if (moniker->GetDisplayName(context, nullptr, &name) == S_OK && name) {
		out = files::Utf8(name);
		CoTaskMemFree(name);
	}
	context->Release();
	return out;
}

VideoInputDevice Describe(IMoniker *moniker)
{
	VideoInputDevice device;
	device.displayName = DisplayName(moniker);
	IPropertyBag *bag = nullptr;
	if (moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
	                           reinterpret_cast<void **>(&bag)) == S_OK) {
		device.name = ReadString(bag, FriendlyNameProperty);
		device.description = ReadString(bag, DescriptionProperty);
		device.devicePath = ReadString(bag, DevicePathProperty);
		bag->Release();
	}
	device.hasUsbIds = ParseUsbIds(device.devicePath, &device.vendorId, &device.productId);
	device.serial = SerialInPath(device.devicePath);
	return device;
}

} // namespace

VideoInputDevices::VideoInputDevices() : monikers_(std::make_unique<Monikers>())
{
	// S_FALSE: COM was already started on this thread, and is counted once more.
	const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
	// A failure such as RPC_E_CHANGED_MODE adds no COM initialization, so the destructor must not
	// undo one.
	comStarted_ = SUCCEEDED(result);
}

VideoInputDevices::~VideoInputDevices()
{
	// Members are destroyed after this body, so the monikers must be released here, ahead of
	// CoUninitialize.
	monikers_->clear();
	if (comStarted_)
		CoUninitialize();
}

const std::vector<VideoInputDevice> &VideoInputDevices::list()
{
	monikers_->clear();
	devices_.clear();
	ICreateDevEnum *enumerator = nullptr;
	HRESULT result =
	    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
	                     IID_ICreateDevEnum, reinterpret_cast<void **>(&enumerator));
	if (result != S_OK)
		throw std::runtime_error("the system device enumerator cannot be created: " +
		                         HresultText(result));
	IEnumMoniker *category = nullptr;
	result = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &category, 0);
	enumerator->Release();
	// S_FALSE, a success code, means an empty category and comes with no enumerator.
	if (result == S_FALSE || (result == S_OK && !category))
		return devices_;
	if (result != S_OK)
		throw std::runtime_error("the video input category cannot be enumerated: " +
		                         HresultText(result));
	IMoniker *moniker = nullptr;
	while (category->Next(1, &moniker, nullptr) == S_OK) {
		// Stored first, so that clear() still releases the moniker if Describe throws.
		monikers_->items.push_back(moniker);
		devices_.push_back(Describe(moniker));
	}
	category->Release();
	return devices_;
}

void *VideoInputDevices::bind(size_t index, std::string &error)
{
	if (index >= monikers_->items.size()) {
		error = "no such device";
		return nullptr;
	}
	IBaseFilter *filter = nullptr;
	const HRESULT result = monikers_->items[index]->BindToObject(
	    nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter));
	if (result != S_OK || !filter) {
		if (filter)
			filter->Release();
		error = "its capture filter cannot be created: " + HresultText(result);
		return nullptr;
	}
	// release() casts the void pointer back to IUnknown, so it has to leave here as exactly that
	// type.
	return static_cast<IUnknown *>(filter);
}

void VideoInputDevices::release(void *filter)
{
	if (filter)
		static_cast<IUnknown *>(filter)->Release();
}

} // namespace tevra::windows
