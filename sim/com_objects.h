// The COM face of a simulated camera: the capture filter and its node instances.
#pragma once

#include "platform/com_interfaces.h"

namespace tevra::sim {

// Presents a simulated camera to a host as COM objects. The filter answers property, control and
// topology calls, and its CreateNodeInstance is the way to a node's own IKsControl. Both kinds of
// object work on a Camera they refer to but don't own, so the camera must outlive them. A node
// instance also carries its node id and a reference count, which let a released instance be handed
// out again.
class Camera;

// The capture filter: one object exposing the three interfaces by multiple inheritance.
class FilterObject final : public IKsPropertySet, public IKsControl, public IKsTopologyInfo
{
public:
	explicit FilterObject(Camera &camera) : camera_(camera) {}

	// IUnknown is a base of each of the three interfaces, so a plain conversion would be
	// ambiguous. Going through IKsPropertySet settles it and yields the same pointer each time,
	// which COM needs to compare object identity.
	IUnknown *unknown() { return static_cast<IKsPropertySet *>(this); }

	// IUnknown, shared by the three bases.
	HRESULT TEVRA_STDCALL QueryInterface(const GUID *iid, void **out) override;
	// One override serves all three bases, so it makes no difference which interface pointer a
	// host counts through. The class has no count field of its own.
	ULONG TEVRA_STDCALL AddRef() override;
	ULONG TEVRA_STDCALL Release() override;

	// IKsPropertySet
	HRESULT TEVRA_STDCALL Set(const GUID *set, DWORD id, void *instanceData,
	                          DWORD instanceLength, void *propertyData,
	                          DWORD dataLength) override;
	HRESULT TEVRA_STDCALL Get(const GUID *set, DWORD id, void *instanceData,
	                          DWORD instanceLength, void *propertyData, DWORD dataLength,
	                          DWORD *bytesReturned) override;
	HRESULT TEVRA_STDCALL QuerySupported(const GUID *set, DWORD id,
	                                     DWORD *typeSupport) override;

	// IKsControl
	HRESULT TEVRA_STDCALL KsProperty(KSPROPERTY *property, ULONG propertyLength, void *data,
	                                 ULONG dataLength, ULONG *bytesReturned) override;
	HRESULT TEVRA_STDCALL KsMethod(KSMETHOD *method, ULONG methodLength, void *data,
	                               ULONG dataLength, ULONG *bytesReturned) override;
	HRESULT TEVRA_STDCALL KsEvent(KSEVENT *event, ULONG eventLength, void *data,
	                              ULONG dataLength, ULONG *bytesReturned) override;

	// IKsTopologyInfo
	HRESULT TEVRA_STDCALL get_NumCategories(DWORD *count) override;
	HRESULT TEVRA_STDCALL get_Category(DWORD index, GUID *category) override;
	HRESULT TEVRA_STDCALL get_NumConnections(DWORD *count) override;
	HRESULT TEVRA_STDCALL get_ConnectionInfo(DWORD index, void *connection) override;
	HRESULT TEVRA_STDCALL get_NodeName(DWORD nodeId, WCHAR *name, DWORD bufferSize,
	                                   DWORD *nameLength) override;
	HRESULT TEVRA_STDCALL get_NumNodes(DWORD *count) override;
	HRESULT TEVRA_STDCALL get_NodeType(DWORD nodeId, GUID *type) override;
	// By COM convention the pointer in out carries a reference that the caller must release.
	HRESULT TEVRA_STDCALL CreateNodeInstance(DWORD nodeId, const GUID *iid,
	                                         void **out) override;

private:
	Camera &camera_;
};

// IKsControl of one topology node, as CreateNodeInstance returns it.
class NodeInstance final : public IKsControl
{
public:
	// The count starts at one, which is the creator's own reference, so no AddRef is needed before
	// handing the object out.
	NodeInstance(Camera &camera, DWORD nodeId) : camera_(camera), nodeId_(nodeId) {}

	HRESULT TEVRA_STDCALL QueryInterface(const GUID *iid, void **out) override;
	ULONG TEVRA_STDCALL AddRef() override;
	ULONG TEVRA_STDCALL Release() override;
	HRESULT TEVRA_STDCALL KsProperty(KSPROPERTY *property, ULONG propertyLength, void *data,
	                                 ULONG dataLength, ULONG *bytesReturned) override;
	HRESULT TEVRA_STDCALL KsMethod(KSMETHOD *method, ULONG methodLength, void *data,
	                               ULONG dataLength, ULONG *bytesReturned) override;
	HRESULT TEVRA_STDCALL KsEvent(KSEVENT *event, ULONG eventLength, void *data,
	                              ULONG dataLength, ULONG *bytesReturned) override;

	DWORD nodeId() const { return nodeId_; }
	int references() const { return references_; }
	// Hands a released instance out again, for another node perhaps.
	void reuse(DWORD nodeId)
	{
		// Overwrites id and count without looking at the old values, so call it only once
		// references() shows that nobody holds the instance.
		nodeId_ = nodeId;
		// One again, as in a newly built instance: the reference of whoever receives it.
		references_ = 1;
	}

private:
	Camera &camera_;
	// Not const, because reuse() may move the instance to another node.
	DWORD nodeId_;
	int references_ = 1;
};

} // namespace tevra::sim
