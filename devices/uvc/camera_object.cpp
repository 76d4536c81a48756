// CameraObject: Kernel Streaming topology requests turned into class requests on a unit.
#include "devices/uvc/camera_object.h"

#include <bit>
#include <cstring>

#include "devices/uvc/camera_results.h"
#include "devices/uvc/uvc_constants.h"
#include "platform/ks_guids.h"

namespace tevra::uvc {

namespace {

// A request-kind bit the class driver carries over this object; anything else is refused.
constexpr ULONG KindMask = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_SETSUPPORT;
// The Win32 error a Kernel Streaming driver gives for a request kind it does not serve.
constexpr HRESULT HRESULT_ERROR_NOT_SUPPORTED = static_cast<HRESULT>(0x80070032);
// USB control transfers carry at most this many bytes.
constexpr ULONG MaxControlLength = 0xFFFF;

} // namespace

CameraObject::CameraObject(std::vector<Node> nodes, std::unique_ptr<UnitTransport> transport)
    : nodes_(std::move(nodes)), transport_(std::move(transport))
{
}

HRESULT TEVRA_STDCALL CameraObject::QueryInterface(const GUID *iid, void **out)
{
	if (!out)
		return E_POINTER;
	*out = nullptr;
	if (!iid)
		return E_POINTER;
	if (*iid == IID_IUnknown || *iid == IID_IKsControl)
		*out = static_cast<IKsControl *>(this);
	else if (*iid == IID_IKsTopologyInfo)
		*out = static_cast<IKsTopologyInfo *>(this);
	else
		return E_NOINTERFACE;
	AddRef();
	return S_OK;
}

ULONG TEVRA_STDCALL CameraObject::AddRef()
{
	return ++references_;
}

ULONG TEVRA_STDCALL CameraObject::Release()
{
	const ULONG left = --references_;
	if (left == 0)
		delete this;
	return left;
}

HRESULT TEVRA_STDCALL CameraObject::KsProperty(KSPROPERTY *property, ULONG propertyLength,
                                               void *data, ULONG dataLength, ULONG *bytesReturned)
{
	if (bytesReturned)
		*bytesReturned = 0;
	if (!property || propertyLength < sizeof(KSPROPERTY))
		return E_INVALIDARG;
	// The camera's only property sets are its extension units', and those are node properties.
	if (!(property->Flags & KSPROPERTY_TYPE_TOPOLOGY))
		return HRESULT_ERROR_SET_NOT_FOUND;
	if (propertyLength < sizeof(KSP_NODE))
		return E_INVALIDARG;
	const auto *request = reinterpret_cast<const KSP_NODE *>(property);
	if (request->NodeId >= nodes_.size())
		return HRESULT_ERROR_SET_NOT_FOUND;
	const Node &node = nodes_[request->NodeId];
	if (node.entity.kind != EntityKind::Extension || !(node.entity.guid == property->Set))
		return HRESULT_ERROR_SET_NOT_FOUND;

	const ULONG kind = property->Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
	if (kind & ~KindMask || std::popcount(kind) != 1)
		return HRESULT_ERROR_NOT_SUPPORTED;
	// The unit carries the set: that much is known from its descriptor, without a transfer.
	if (kind == KSPROPERTY_TYPE_SETSUPPORT)
		return S_OK;
	if (property->Id > 0xFF)
		return HRESULT_ERROR_NOT_FOUND;
	if (!data || dataLength == 0)
		return E_POINTER;
	if (dataLength > MaxControlLength)
		return E_INVALIDARG;
	return unitRequest(kind == KSPROPERTY_TYPE_GET ? GetCur : SetCur, node,
	                   uint8_t(property->Id), static_cast<uint8_t *>(data), dataLength,
	                   bytesReturned);
}

HRESULT CameraObject::unitRequest(uint8_t bRequest, const Node &node, uint8_t selector,
                                  uint8_t *data, ULONG length, ULONG *bytesReturned)
{
	if (gone_)
		return CAMERA_E_GONE;
	if (stop_ && *stop_) {
		if (auto onStop = std::move(onStop_))
			onStop();
		return CAMERA_E_INTERRUPTED;
	}
	++requestsSent_;
	const UnitRequestResult outcome =
	    transport_->request(bRequest, node.entity.id, selector, data, uint16_t(length));
	if (outcome.result < 0) {
		if (outcome.result == CAMERA_E_GONE) {
			gone_ = true;
			goneError_ = outcome.osError;
		}
		if (outcome.result == CAMERA_E_TIMEOUT)
			++timeouts_;
		if (outcome.result == CAMERA_E_LENGTH_NOT_ALLOWED ||
		    outcome.result == CAMERA_E_NOT_OFFERED)
			noteMisfit(selector, uint16_t(length), outcome);
		return outcome.result;
	}
	if (bRequest & RequestTypeDirectionIn) {
		// A short answer is the camera's to give: the rest reads as zeros.
		if (outcome.transferred < length)
			std::memset(data + outcome.transferred, 0, length - outcome.transferred);
		if (bytesReturned)
			*bytesReturned = length;
	}
	return S_OK;
}

void CameraObject::noteMisfit(uint8_t selector, uint16_t length, const UnitRequestResult &outcome)
{
	const uint16_t allowed =
	    outcome.result == CAMERA_E_LENGTH_NOT_ALLOWED ? outcome.allowedLength : 0;
	for (RequestMisfit &misfit : misfits_)
		if (misfit.selector == selector && misfit.length == length &&
		    misfit.allowedLength == allowed) {
			++misfit.count;
			return;
		}
	misfits_.push_back({selector, length, allowed, 1});
}

HRESULT TEVRA_STDCALL CameraObject::KsMethod(KSMETHOD *, ULONG, void *, ULONG, ULONG *bytes)
{
	if (bytes)
		*bytes = 0;
	return HRESULT_ERROR_SET_NOT_FOUND;
}

HRESULT TEVRA_STDCALL CameraObject::KsEvent(KSEVENT *, ULONG, void *, ULONG, ULONG *bytes)
{
	if (bytes)
		*bytes = 0;
	return HRESULT_ERROR_SET_NOT_FOUND;
}

HRESULT TEVRA_STDCALL CameraObject::get_NumCategories(DWORD *count)
{
	if (!count)
		return E_POINTER;
	*count = 0;
	return S_OK;
}

HRESULT TEVRA_STDCALL CameraObject::get_Category(DWORD, GUID *)
{
	return E_INVALIDARG;
}

HRESULT TEVRA_STDCALL CameraObject::get_NumConnections(DWORD *count)
{
	if (!count)
		return E_POINTER;
	*count = 0;
	return S_OK;
}

HRESULT TEVRA_STDCALL CameraObject::get_ConnectionInfo(DWORD, void *)
{
	return E_INVALIDARG;
}

HRESULT TEVRA_STDCALL CameraObject::get_NodeName(DWORD, WCHAR *, DWORD, DWORD *)
{
	return E_NOTIMPL;
}

HRESULT TEVRA_STDCALL CameraObject::get_NumNodes(DWORD *count)
{
	if (!count)
		return E_POINTER;
	*count = DWORD(nodes_.size());
	return S_OK;
}

HRESULT TEVRA_STDCALL CameraObject::get_NodeType(DWORD nodeId, GUID *type)
{
	if (!type)
		return E_POINTER;
	if (nodeId >= nodes_.size())
		return E_INVALIDARG;
	*type = nodes_[nodeId].type;
	return S_OK;
}

HRESULT TEVRA_STDCALL CameraObject::CreateNodeInstance(DWORD nodeId, const GUID *iid, void **out)
{
	if (!out)
		return E_POINTER;
	*out = nullptr;
	if (nodeId >= nodes_.size())
		return E_INVALIDARG;
	// A node's controls are reached through the filter itself, with the node id in KSP_NODE.
	return QueryInterface(iid, out);
}

} // namespace tevra::uvc
