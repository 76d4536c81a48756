// CameraObject: a video-class camera as the COM DeviceObject the library's exports take.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devices/uvc/node_model.h"
#include "devices/uvc/unit_transport.h"
#include "platform/com_interfaces.h"

namespace tevra::uvc {

// Requests of one selector and length that the transport could not carry.
struct RequestMisfit {
	uint8_t selector = 0;
	uint16_t length = 0;        // what the library sent or asked for
	uint16_t allowedLength = 0; // what the transport carries on it; 0: not offered at all
	unsigned count = 0;
};

// IKsControl and IKsTopologyInfo over a UnitTransport; no IKsPropertySet, so the library takes
// its extension-unit paths. Every node instance is this same object. Reference counted as COM
// objects are: the last Release deletes it.
class CameraObject final : public IKsControl, public IKsTopologyInfo
{
public:
	CameraObject(std::vector<Node> nodes, std::unique_ptr<UnitTransport> transport);

	// The DeviceObject to hand to the exports (an IUnknown pointer).
	void *deviceObject() { return static_cast<IUnknown *>(static_cast<IKsControl *>(this)); }

	const std::vector<Node> &nodes() const { return nodes_; }
	UnitTransport &transport() { return *transport_; }
	// Once a request found the camera gone, every later one fails at once.
	bool gone() const { return gone_; }
	int goneError() const { return goneError_; }
	unsigned requestsSent() const { return requestsSent_; }
	// Requests that got no answer within the transport's time-out.
	unsigned timeouts() const { return timeouts_; }
	const std::vector<RequestMisfit> &misfits() const { return misfits_; }
	// While *flag is nonzero every request fails at once with CAMERA_E_INTERRUPTED, after
	// `onStop` (which may end the process) has run once.
	void setStopFlag(const volatile std::sig_atomic_t *flag, std::function<void()> onStop = {})
	{
		stop_ = flag;
		onStop_ = std::move(onStop);
	}

	HRESULT TEVRA_STDCALL QueryInterface(const GUID *iid, void **out) override;
	ULONG TEVRA_STDCALL AddRef() override;
	ULONG TEVRA_STDCALL Release() override;

	HRESULT TEVRA_STDCALL KsProperty(KSPROPERTY *property, ULONG propertyLength, void *data,
	                                 ULONG dataLength, ULONG *bytesReturned) override;
	HRESULT TEVRA_STDCALL KsMethod(KSMETHOD *, ULONG, void *, ULONG, ULONG *) override;
	HRESULT TEVRA_STDCALL KsEvent(KSEVENT *, ULONG, void *, ULONG, ULONG *) override;

	HRESULT TEVRA_STDCALL get_NumCategories(DWORD *count) override;
	HRESULT TEVRA_STDCALL get_Category(DWORD index, GUID *category) override;
	HRESULT TEVRA_STDCALL get_NumConnections(DWORD *count) override;
	HRESULT TEVRA_STDCALL get_ConnectionInfo(DWORD index, void *connection) override;
	HRESULT TEVRA_STDCALL get_NodeName(DWORD nodeId, WCHAR *name, DWORD bufferSize,
	                                   DWORD *nameLength) override;
	HRESULT TEVRA_STDCALL get_NumNodes(DWORD *count) override;
	HRESULT TEVRA_STDCALL get_NodeType(DWORD nodeId, GUID *type) override;
	HRESULT TEVRA_STDCALL CreateNodeInstance(DWORD nodeId, const GUID *iid,
	                                         void **out) override;

private:
	~CameraObject() = default;
	HRESULT unitRequest(uint8_t bRequest, const Node &node, uint8_t selector, uint8_t *data,
	                    ULONG length, ULONG *bytesReturned);
	void noteMisfit(uint8_t selector, uint16_t length, const UnitRequestResult &outcome);

	std::vector<Node> nodes_;
	std::unique_ptr<UnitTransport> transport_;
	std::atomic<ULONG> references_{1};
	bool gone_ = false;
	int goneError_ = 0;
	unsigned requestsSent_ = 0;
	unsigned timeouts_ = 0;
	std::vector<RequestMisfit> misfits_;
	const volatile std::sig_atomic_t *stop_ = nullptr;
	std::function<void()> onStop_;
};

} // namespace tevra::uvc
