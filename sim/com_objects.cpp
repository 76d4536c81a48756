// FilterObject and NodeInstance: thin COM shells that hand every call to their Camera.
#include "sim/com_objects.h"

#include "platform/ks_guids.h"
#include "sim/camera.h"

namespace tevra::sim {

// Passes the COM calls of a host to one Camera, which keeps the state and decides the results. The
// filter has no reference count of its own, while a node instance counts its references and also
// reports each AddRef and Release to the camera. Property, method and event requests from both
// classes meet in Camera::ksRequest, with a flag that tells which kind of object they came
// through. Only QuerySupported and the node instance's QueryInterface are answered here.
HRESULT TEVRA_STDCALL FilterObject::QueryInterface(const GUID *iid, void **out)
{
	return camera_.queryInterface(iid, out);
}

ULONG TEVRA_STDCALL FilterObject::AddRef()
{
	// The real count is outstandingReferences in the camera. COM callers may use the returned
	// number only for diagnostics, so a constant will do.
	camera_.addReference();
	return 2;
}

ULONG TEVRA_STDCALL FilterObject::Release()
{
	// The camera may be destroyed in this call and the filter with it, so no member may be used
	// afterwards; the return value is a constant.
	camera_.releaseReference();
	return 1; // the camera keeps its own reference to the filter
}

HRESULT TEVRA_STDCALL FilterObject::Set(const GUID *set, DWORD id, void *instanceData,
                                        DWORD instanceLength, void *propertyData, DWORD dataLength)
{
	// A set has no byte count to report; propertySetRequest writes one only through a non-null
	// pointer.
	return camera_.propertySetRequest(true, set, id, instanceData, instanceLength, propertyData,
	                                  dataLength, nullptr);
}

HRESULT TEVRA_STDCALL FilterObject::Get(const GUID *set, DWORD id, void *instanceData,
                                        DWORD instanceLength, void *propertyData, DWORD dataLength,
                                        DWORD *bytesReturned)
{
	return camera_.propertySetRequest(false, set, id, instanceData, instanceLength,
	                                  propertyData, dataLength, bytesReturned);
}

HRESULT TEVRA_STDCALL FilterObject::QuerySupported(const GUID *, DWORD, DWORD *)
{
	// The camera never learns of this call: it is not traced, takes no virtual time and cannot be
	// changed by a fault rule.
	return E_NOTIMPL;
}

HRESULT TEVRA_STDCALL FilterObject::KsProperty(KSPROPERTY *property, ULONG propertyLength,
                                               void *data, ULONG dataLength, ULONG *bytesReturned)
{
	// The false marks a request made on the filter itself. The node it is meant for is named in
	// the KSP_NODE that the property points to.
	return camera_.ksRequest(CallKind::KsProperty, false, property, propertyLength, data,
	                         dataLength, bytesReturned);
}

HRESULT TEVRA_STDCALL FilterObject::KsMethod(KSMETHOD *method, ULONG methodLength, void *data,
                                             ULONG dataLength, ULONG *bytesReturned)
{
	// The method is read as a property header, so its set, id and flags reach the trace. The
	// camera serves no methods: a well-formed one gets HRESULT_ERROR_SET_NOT_FOUND unless a fault
	// rule answers otherwise.
	return camera_.ksRequest(CallKind::KsMethod, false, method, methodLength, data, dataLength,
	                         bytesReturned);
}

HRESULT TEVRA_STDCALL FilterObject::KsEvent(KSEVENT *event, ULONG eventLength, void *data,
                                            ULONG dataLength, ULONG *bytesReturned)
{
	return camera_.ksRequest(CallKind::KsEvent, false, event, eventLength, data, dataLength,
	                         bytesReturned);
}

HRESULT TEVRA_STDCALL FilterObject::get_NumCategories(DWORD *)
{
	// This and the next four methods drop their arguments. The camera traces the call and returns
	// E_NOTIMPL, or a fault rule's refusal, and the caller's output stays unwritten.
	return camera_.topologyCall(CallKind::OtherTopology, 0, nullptr, nullptr, nullptr, nullptr);
}

HRESULT TEVRA_STDCALL FilterObject::get_Category(DWORD, GUID *)
{
	return camera_.topologyCall(CallKind::OtherTopology, 0, nullptr, nullptr, nullptr, nullptr);
}

HRESULT TEVRA_STDCALL FilterObject::get_NumConnections(DWORD *)
{
	return camera_.topologyCall(CallKind::OtherTopology, 0, nullptr, nullptr, nullptr, nullptr);
}

HRESULT TEVRA_STDCALL FilterObject::get_ConnectionInfo(DWORD, void *)
{
	return camera_.topologyCall(CallKind::OtherTopology, 0, nullptr, nullptr, nullptr, nullptr);
}

HRESULT TEVRA_STDCALL FilterObject::get_NodeName(DWORD, WCHAR *, DWORD, DWORD *)
{
	return camera_.topologyCall(CallKind::OtherTopology, 0, nullptr, nullptr, nullptr, nullptr);
}

HRESULT TEVRA_STDCALL FilterObject::get_NumNodes(DWORD *count)
{
	return camera_.topologyCall(CallKind::GetNumNodes, 0, nullptr, nullptr, count, nullptr);
}

HRESULT TEVRA_STDCALL FilterObject::get_NodeType(DWORD nodeId, GUID *type)
{
	return camera_.topologyCall(CallKind::GetNodeType, nodeId, nullptr, type, nullptr, nullptr);
}

HRESULT TEVRA_STDCALL FilterObject::CreateNodeInstance(DWORD nodeId, const GUID *iid, void **out)
{
	// The camera clears the output pointer before its checks, so a failed call leaves null there.
	return camera_.topologyCall(CallKind::CreateNodeInstance, nodeId, iid, nullptr, nullptr,
	                            out);
}

HRESULT TEVRA_STDCALL NodeInstance::QueryInterface(const GUID *iid, void **out)
{
	if (!out)
		return E_POINTER;
	// Both interfaces give the same pointer, as COM identity asks. Property set and topology
	// interfaces are not available from an instance and must be requested from the filter. A null
	// iid ends in E_NOINTERFACE.
	if (iid && (*iid == IID_IUnknown || *iid == IID_IKsControl)) {
		AddRef();
		*out = static_cast<IKsControl *>(this);
		return S_OK;
	}
	*out = nullptr;
	return E_NOINTERFACE;
}

ULONG TEVRA_STDCALL NodeInstance::AddRef()
{
	// Counted twice on purpose: the camera's count also holds the outer object alive, while
	// references_ tells nodeInstance when this instance is free for reuse.
	camera_.addReference();
	return ULONG(++references_);
}

ULONG TEVRA_STDCALL NodeInstance::Release()
{
	// The camera frees instances when it goes away, which this release may cause.
	const ULONG left = ULONG(--references_);
	// At zero the instance is not deleted but stays in the camera's list for the next
	// CreateNodeInstance. The count must drop before this call, since the object may be gone after
	// it.
	camera_.releaseReference();
	return left;
}

HRESULT TEVRA_STDCALL NodeInstance::KsProperty(KSPROPERTY *property, ULONG propertyLength,
                                               void *data, ULONG dataLength, ULONG *bytesReturned)
{
	// Only the flag tells the camera that an instance was used; the instance's own node is not
	// passed on. A KSP_NODE naming node 2, sent through an instance made for node 1, is served as
	// node 2.
	return camera_.ksRequest(CallKind::KsProperty, true, property, propertyLength, data,
	                         dataLength, bytesReturned);
}

HRESULT TEVRA_STDCALL NodeInstance::KsMethod(KSMETHOD *method, ULONG methodLength, void *data,
                                             ULONG dataLength, ULONG *bytesReturned)
{
	return camera_.ksRequest(CallKind::KsMethod, true, method, methodLength, data, dataLength,
	                         bytesReturned);
}

HRESULT TEVRA_STDCALL NodeInstance::KsEvent(KSEVENT *event, ULONG eventLength, void *data,
                                            ULONG dataLength, ULONG *bytesReturned)
{
	// Refused like an event on the filter, but still traced, with viaNodeInstance set.
	return camera_.ksRequest(CallKind::KsEvent, true, event, eventLength, data, dataLength,
	                         bytesReturned);
}

} // namespace tevra::sim
