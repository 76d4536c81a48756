// The caller's capture-filter COM object and the interface it lends for one request.
#pragma once

#include "platform/com_interfaces.h"

namespace tevra {

// Borrowed from the host for one call; never stored.
using DeviceObject = void *;

// Asks the DeviceObject for one interface; null unless QueryInterface returned exactly S_OK.
template <typename Interface>
Interface *QueryDeviceInterface(DeviceObject device, const GUID &iid)
{
	if (!device)
		return nullptr;
	void *out = nullptr;
	HRESULT result = static_cast<IUnknown *>(device)->QueryInterface(&iid, &out);
	if (result != S_OK)
		return nullptr;
	return static_cast<Interface *>(out);
}

// Holds one interface reference and releases it when the request is over.
template <typename Interface>
class InterfaceRef
{
public:
	explicit InterfaceRef(Interface *interface) : interface_(interface) {}
	~InterfaceRef()
	{
		if (interface_)
			interface_->Release();
	}
	InterfaceRef(const InterfaceRef &) = delete;
	InterfaceRef &operator=(const InterfaceRef &) = delete;

	Interface *operator->() const { return interface_; }
	Interface *get() const { return interface_; }
	explicit operator bool() const { return interface_ != nullptr; }

private:
	Interface *interface_;
};

} // namespace tevra
