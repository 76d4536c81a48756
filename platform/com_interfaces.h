// The COM interfaces of a capture filter that the library calls, laid out as their vtables are.
#pragma once

#include "platform/calling_convention.h"
#include "platform/ks_types.h"

namespace tevra {

// No virtual destructors: a destructor slot would shift every method of the real vtables.
struct IUnknown {
	// Slots 0 to 2 of every vtable here, so each derived interface's own methods start at slot 3.
	// On success the caller owns a reference to *out and must Release it.
	virtual HRESULT TEVRA_STDCALL QueryInterface(const GUID *iid, void **out) = 0;
	virtual ULONG TEVRA_STDCALL AddRef() = 0;
	virtual ULONG TEVRA_STDCALL Release() = 0;
};

// Declaration order is the binary contract: Set must stay in slot 3, Get in 4 and QuerySupported
// in 5, or calls land in the wrong method.
struct IKsPropertySet : IUnknown {
	virtual HRESULT TEVRA_STDCALL Set(const GUID *set, DWORD id, void *instanceData,
	                                  DWORD instanceLength, void *propertyData,
	                                  DWORD dataLength) = 0;
	virtual HRESULT TEVRA_STDCALL Get(const GUID *set, DWORD id, void *instanceData,
	                                  DWORD instanceLength, void *propertyData,
	                                  DWORD dataLength, DWORD *bytesReturned) = 0;
	virtual HRESULT TEVRA_STDCALL QuerySupported(const GUID *set, DWORD id,
	                                             DWORD *typeSupport) = 0;
};

struct IKsControl : IUnknown {
	// One method serves both directions: the Flags in *property choose, KSPROPERTY_TYPE_GET
	// filling `data` and KSPROPERTY_TYPE_SET reading from it.
	virtual HRESULT TEVRA_STDCALL KsProperty(KSPROPERTY *property, ULONG propertyLength,
	                                         void *data, ULONG dataLength,
	                                         ULONG *bytesReturned) = 0;
	virtual HRESULT TEVRA_STDCALL KsMethod(KSMETHOD *method, ULONG methodLength, void *data,
	                                       ULONG dataLength, ULONG *bytesReturned) = 0;
	virtual HRESULT TEVRA_STDCALL KsEvent(KSEVENT *event, ULONG eventLength, void *data,
	                                      ULONG dataLength, ULONG *bytesReturned) = 0;
};

// Counts come first, then lookups by index from 0 to count - 1. Methods the library has no use for
// must still be declared, since they hold the later slots in place: CreateNodeInstance is slot 10.
struct IKsTopologyInfo : IUnknown {
	virtual HRESULT TEVRA_STDCALL get_NumCategories(DWORD *count) = 0;
	virtual HRESULT TEVRA_STDCALL get_Category(DWORD index, GUID *category) = 0;
	virtual HRESULT TEVRA_STDCALL get_NumConnections(DWORD *count) = 0;
	virtual HRESULT TEVRA_STDCALL get_ConnectionInfo(DWORD index, void *connection) = 0;
	virtual HRESULT TEVRA_STDCALL get_NodeName(DWORD nodeId, WCHAR *name, DWORD bufferSize,
	                                           DWORD *nameLength) = 0;
	virtual HRESULT TEVRA_STDCALL get_NumNodes(DWORD *count) = 0;
	virtual HRESULT TEVRA_STDCALL get_NodeType(DWORD nodeId, GUID *type) = 0;
	// Takes a node id below the get_NumNodes count. The interface stored in *out carries its own
	// reference, to be released separately from the filter's.
	virtual HRESULT TEVRA_STDCALL CreateNodeInstance(DWORD nodeId, const GUID *iid,
	                                                 void **out) = 0;
};

} // namespace tevra
