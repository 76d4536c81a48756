// Camera: every call is traced, charged on the clock, checked for faults, then served.
#include "sim/camera.h"

#include <cstring>

#include "platform/ks_guids.h"
#include "sim/camera_protocol.h"
#include "sim/com_objects.h"

namespace tevra::sim {

// Serves the COM calls made on a simulated camera. An entry point opens a record with beginCall,
// asks the fault rules whether to refuse, does the work and closes the record with finishCall,
// which hands it to the trace. Registers are reached by two paths, the property sets and the
// extension unit, which share one register space through busRead and busWrite. On either path a
// read takes two requests, a set that latches the address and a get that fetches the value, and
// each path has its own latch.
Camera::Camera(CameraConfig config)
    : config_(std::move(config)), filter_(std::make_unique<FilterObject>(*this))
{
	registers_.attach(GpioInputRegister, GpioDirectionRegister, &gpio_);
}

// Defined here because deleting through unique_ptr needs FilterObject and NodeInstance complete,
// and the header only declares them.
Camera::~Camera() = default;

void *Camera::device()
{
	return filter_->unknown();
}

void Camera::setSelectorHandler(uint32_t selector, SelectorHandler handler)
{
	// Replaces an earlier handler for the selector. One set for RegisterSelector is not reached,
	// since serveSelector takes that selector itself.
	selectorHandlers_[selector] = std::move(handler);
}

void Camera::setSensorWriteHandler(SensorWriteHandler handler)
{
	sensorWriteHandler_ = std::move(handler);
}

Call Camera::beginCall(CallKind kind)
{
	Call call;
	call.index = callCount_++;
	call.kind = kind;
	// The index is taken before the count goes up, so the third request has index 2. A call that
	// is no request gets the index of the next request and costs no time.
	call.requestIndex = requestCount_;
	if (IsRequest(kind)) {
		++requestCount_;
		clock_.advanceUs(config_.requestLatencyUs);
	}
	// Stamped after the latency is charged: with the default 1000 us, a request that begins at
	// 5000 us is recorded at 6000.
	call.timeUs = clock_.nowUs();
	return call;
}

HRESULT Camera::finishCall(Call &call, HRESULT result)
{
	call.result = result;
	// The record is moved away here, so callers must not use it after finishCall.
	trace_.take(std::move(call));
	return result;
}

// The data of a request is copied only for the trace and for a fault rule that reads it.
bool Camera::keepsPayloads() const
{
	return trace_.wantsPayloads() || faults_.custom || faults_.tamper;
}

HRESULT Camera::queryInterface(const GUID *iid, void **out)
{
	Call call = beginCall(CallKind::QueryInterface);
	if (iid)
		call.set = *iid;
	if (!out || !iid)
		return finishCall(call, E_POINTER);
	*out = nullptr;
	if (auto refused = faults_.check(call))
		return finishCall(call, *refused);
	// The three interfaces of the camera itself are answered here even when an outer object is
	// set, so one that the configuration hides fails with E_NOINTERFACE and is not passed on.
	const bool ours =
	    *iid == IID_IKsPropertySet || *iid == IID_IKsControl || *iid == IID_IKsTopologyInfo;
	// No reference is added on this path: by COM rules the outer object's QueryInterface has
	// already added one to the pointer it returns.
	if (outer_ && !ours)
		return finishCall(call, outer_->QueryInterface(iid, out));

	// Each cast selects the base whose vtable belongs to the requested interface; a plain
	// FilterObject pointer stored in a void pointer could lead the caller to the wrong one.
	void *interface = nullptr;
	if (*iid == IID_IUnknown)
		interface = filter_->unknown();
	else if (*iid == IID_IKsPropertySet && config_.exposePropertySet)
		interface = static_cast<IKsPropertySet *>(filter_.get());
	else if (*iid == IID_IKsControl && config_.exposeControl)
		interface = static_cast<IKsControl *>(filter_.get());
	else if (*iid == IID_IKsTopologyInfo && config_.exposeTopology)
		interface = static_cast<IKsTopologyInfo *>(filter_.get());
	if (!interface)
		return finishCall(call, E_NOINTERFACE);
	addReference();
	*out = interface;
	return finishCall(call, S_OK);
}

uint8_t Camera::busRead(uint16_t address, RegisterPath path, uint32_t nodeId)
{
	uint8_t value = registers_.read(address);
	// beginCall has already counted the request being served, so requestCount_ - 1 is its
	// requestIndex and ties the register access to its call.
	if (trace_.recording())
		trace_.registers.push_back(
		    {false, address, value, path, nodeId, requestCount_ - 1});
	return value;
}

void Camera::busWrite(uint16_t address, uint8_t value, RegisterPath path, uint32_t nodeId)
{
	if (trace_.recording())
		trace_.registers.push_back({true, address, value, path, nodeId, requestCount_ - 1});
	registers_.write(address, value);
}

HRESULT Camera::propertySetRequest(bool set, const GUID *propertySet, DWORD id, void *instance,
                                   DWORD instanceLength, void *data, DWORD dataLength,
                                   DWORD *bytesReturned)
{
	Call call = beginCall(set ? CallKind::PropertySetSet : CallKind::PropertySetGet);
	if (propertySet)
		call.set = *propertySet;
	call.id = id;
	// Copied before serving, because a get writes its answer into this same buffer.
	if (data && keepsPayloads())
		call.sent.assign(static_cast<uint8_t *>(data),
		                 static_cast<uint8_t *>(data) + dataLength);
	if (instance && instanceLength >= sizeof(KSPROPERTY))
		call.flags = static_cast<KSPROPERTY *>(instance)->Flags;
	if (bytesReturned)
		*bytesReturned = 0;

	HRESULT result;
	if (auto refused = faults_.check(call)) {
		result = *refused;
	} else if (!propertySet || !instance || !data) {
		result = E_POINTER;
	} else {
		const PropertySetService *service = nullptr;
		if (*propertySet == PrimaryPropertySet)
			service = &config_.primary;
		else if (*propertySet == SecondaryPropertySet)
			service = &config_.secondary;

		if (!service) {
			result = HRESULT_ERROR_SET_NOT_FOUND;
		} else if (service->mode == ServiceMode::Refuse) {
			result = service->code;
		} else if (instanceLength < sizeof(PropertyRecord) ||
		           dataLength < sizeof(PropertyRecord)) {
			// Both buffers must hold a whole PropertyRecord. Only the data buffer is read, and
			// serveRegisterProperty copies a full record from it without checking a length of its
			// own.
			result = HRESULT_ERROR_INSUFFICIENT_BUFFER;
		} else {
			result = serveRegisterProperty(set, id, static_cast<uint8_t *>(data));
			// Only a plain S_OK is replaced, so an error such as an unknown property id still
			// reaches the caller.
			if (result == S_OK && service->mode == ServiceMode::SuccessCode)
				result = service->code;
			if (result >= 0 && bytesReturned && !set)
				*bytesReturned = sizeof(PropertyRecord);
		}
	}
	// Refused and failed requests pass through here too, and the result returned replaces the
	// earlier one. The copy for the trace is taken afterwards, so it shows the buffer as the
	// caller will see it.
	result = faults_.answer(call, data, dataLength, result);
	if (data && trace_.wantsPayloads())
		call.returned.assign(static_cast<uint8_t *>(data),
		                     static_cast<uint8_t *>(data) + dataLength);
	return finishCall(call, result);
}

// Copies the record in and out with memcpy, as the caller's bytes need not be aligned for it. The
// length must already be checked.
HRESULT Camera::serveRegisterProperty(bool set, DWORD id, uint8_t *data)
{
	PropertyRecord record;
	std::memcpy(&record, data, sizeof(record));
	if (!set) {
		if (id != ReadProperty)
			return HRESULT_ERROR_NOT_FOUND;
		// The address comes from the latch, not from the record sent with the get, and is cut to
		// 16 bits: a latch of 0x18010 reads 0x8010. With high bits of 0xAB00, a register byte of
		// 0x12 comes back as 0xAB12.
		record.Value =
		    busRead(uint16_t(driverLatch_ & 0xFFFF), RegisterPath::PropertySet, 0) |
		    config_.fetchValueHighBits;
		std::memcpy(data, &record, sizeof(record));
		return S_OK;
	}
	switch (id) {
	case ReadProperty:
		// Nothing is read yet. The latch stays until the next such set, so repeated gets read the
		// same address again.
		driverLatch_ = record.Address;
		return S_OK;
	case WriteProperty:
		// A write carries its own address and leaves the latch alone. Only the low byte of the
		// value counts: 0x1FF writes 0xFF.
		busWrite(uint16_t(record.Address & 0xFFFF), uint8_t(record.Value & 0xFF),
		         RegisterPath::PropertySet, 0);
		return S_OK;
	case SensorWriteProperty:
		if (!sensorWriteHandler_)
			return HRESULT_ERROR_NOT_FOUND;
		return sensorWriteHandler_(SensorWrite{record.Address, record.Value,
		                                       record.DataLength, record.SlaveAddress});
	default:
		return HRESULT_ERROR_NOT_FOUND;
	}
}

// Node ids are positions in config_.nodes. With the three default nodes, 0 to 2 are found and 3
// gives null.
const TopologyNode *Camera::node(uint32_t nodeId) const
{
	if (nodeId >= config_.nodes.size())
		return nullptr;
	return &config_.nodes[nodeId];
}

HRESULT Camera::ksRequest(CallKind kind, bool viaNodeInstance, KSPROPERTY *property,
                          ULONG propertyLength, void *data, ULONG dataLength, ULONG *bytesReturned)
{
	Call call = beginCall(kind);
	call.viaNodeInstance = viaNodeInstance;
	if (property && propertyLength >= sizeof(KSPROPERTY)) {
		call.set = property->Set;
		call.id = property->Id;
		call.flags = property->Flags;
	}
	// A KSP_NODE begins with the KSPROPERTY, so the length alone tells whether a node id follows.
	if (property && propertyLength >= sizeof(KSP_NODE)) {
		call.nodeId = reinterpret_cast<KSP_NODE *>(property)->NodeId;
		call.hasNode = true;
	}
	if (data && keepsPayloads())
		call.sent.assign(static_cast<uint8_t *>(data),
		                 static_cast<uint8_t *>(data) + dataLength);
	if (bytesReturned)
		*bytesReturned = 0;

	HRESULT result;
	// The order of the tests matters: the pointer and length are checked before the set and flags
	// are read, and the KSP_NODE length before serveUnit gets the node. Methods and events end at
	// HRESULT_ERROR_SET_NOT_FOUND, because only properties are served.
	if (auto refused = faults_.check(call))
		result = *refused;
	else if (!property || propertyLength < sizeof(KSPROPERTY))
		result = E_INVALIDARG;
	else if (kind != CallKind::KsProperty)
		result = HRESULT_ERROR_SET_NOT_FOUND;
	else if (!(property->Set == ExtensionUnitPropertySet))
		result = HRESULT_ERROR_SET_NOT_FOUND;
	else if (!(property->Flags & KSPROPERTY_TYPE_TOPOLOGY) || propertyLength < sizeof(KSP_NODE))
		result = HRESULT_ERROR_NOT_FOUND; // the unit's controls are node properties
	else
		result = serveUnit(*reinterpret_cast<KSP_NODE *>(property),
		                   static_cast<uint8_t *>(data), dataLength);
	result = faults_.answer(call, data, dataLength, result);
	// Decided after faults_.answer, so a failure from there leaves the count at 0. A successful
	// get reports the whole buffer length, however much a handler filled in. If the property was
	// too short to read, call.flags is still 0.
	if (result >= 0 && bytesReturned && (call.flags & KSPROPERTY_TYPE_GET))
		*bytesReturned = dataLength;
	if (data && trace_.wantsPayloads())
		call.returned.assign(static_cast<uint8_t *>(data),
		                     static_cast<uint8_t *>(data) + dataLength);
	return finishCall(call, result);
}

HRESULT Camera::serveUnit(const KSP_NODE &request, uint8_t *data, ULONG length)
{
	ULONG kind = request.Property.Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
	uint32_t nodeId = request.NodeId;
	const TopologyNode *topologyNode = node(nodeId);
	bool unitNode = topologyNode && topologyNode->extensionUnit;

	// Asks whether the node has the property set at all, so neither the selector nor the data is
	// looked at.
	if (kind == KSPROPERTY_TYPE_SETSUPPORT)
		return unitNode ? S_OK : HRESULT_ERROR_SET_NOT_FOUND;
	// The remaining flags must be exactly SET or GET; both together, or any extra flag, are
	// refused.
	if (kind != KSPROPERTY_TYPE_SET && kind != KSPROPERTY_TYPE_GET)
		return E_INVALIDARG;
	bool set = kind == KSPROPERTY_TYPE_SET;

	// The register selector depends on registerNodes alone and the other selectors on the
	// extensionUnit mark, so a configuration can put them on different nodes. By default both mean
	// node 1.
	if (request.Property.Id == RegisterSelector && !config_.registerNodes.count(nodeId))
		return HRESULT_ERROR_NOT_FOUND;
	if (request.Property.Id != RegisterSelector && !unitNode)
		return HRESULT_ERROR_NOT_FOUND;
	return serveSelector(set, request.Property.Id, nodeId, data, length);
}

HRESULT Camera::serveSelector(bool set, uint32_t selector, uint32_t nodeId, uint8_t *data,
                              ULONG length)
{
	if (selector == RegisterSelector)
		return serveRegisterSelector(set, nodeId, data, length);
	auto handler = selectorHandlers_.find(selector);
	if (handler == selectorHandlers_.end())
		return HRESULT_ERROR_NOT_FOUND; // the unit stalls controls it does not have
	// Null data with length 0 is let through, so a handler must check the length before it touches
	// the data.
	if (!data && length)
		return E_POINTER;
	UnitRequest unitRequest{set, selector, nodeId, data, length};
	return handler->second(unitRequest);
}

HRESULT Camera::unitControl(bool set, uint32_t selector, uint32_t nodeId, uint8_t *data,
                            uint32_t length)
{
	Call call = beginCall(CallKind::UnitControl);
	call.set = ExtensionUnitPropertySet;
	call.id = selector;
	// The set, id and flags are filled in by hand, so that fault rules and the trace see the same
	// fields as for a request through the driver.
	call.flags = set ? UnitSetFlags : UnitGetFlags;
	call.nodeId = nodeId;
	call.hasNode = true;
	if (data)
		call.sent.assign(data, data + length);
	// Goes to serveSelector directly, past the node checks of serveUnit: registerNodes and the
	// topology have no say here.
	HRESULT result;
	if (auto refused = faults_.check(call))
		result = *refused;
	else
		result = serveSelector(set, selector, nodeId, data, length);
	result = faults_.answer(call, data, length, result);
	if (data)
		call.returned.assign(data, data + length);
	return finishCall(call, result);
}

HRESULT Camera::serveRegisterSelector(bool set, uint32_t nodeId, uint8_t *data, ULONG length)
{
	// A video-class control has one fixed length; any other is stalled.
	if (!data || length != RegisterPayloadLength)
		return HRESULT_ERROR_INSUFFICIENT_BUFFER;
	uint16_t address = uint16_t(data[0] | (data[1] << 8));
	if (!set) {
		uint8_t value = busRead(unitLatch_, RegisterPath::ExtensionUnit, nodeId);
		data[0] = uint8_t(unitLatch_ & 0xFF);
		data[1] = uint8_t(unitLatch_ >> 8);
		data[RegisterPayloadValue] = value;
		data[RegisterPayloadDirection] = RegisterPayloadRead;
		return S_OK;
	}
	switch (data[RegisterPayloadDirection]) {
	case RegisterPayloadRead:
		unitLatch_ = address;
		return S_OK;
	case RegisterPayloadWrite:
		busWrite(address, data[RegisterPayloadValue], RegisterPath::ExtensionUnit, nodeId);
		return S_OK;
	default:
		return HRESULT_ERROR_GEN_FAILURE;
	}
}

// A host that creates an instance per request and releases it gets a released one back, so
// the instances stay as many as were ever held at once.
NodeInstance &Camera::nodeInstance(uint32_t nodeId)
{
	for (std::unique_ptr<NodeInstance> &instance : nodeInstances_)
		if (instance->references() == 0) {
			instance->reuse(nodeId);
			return *instance;
		}
	// Allocated singly, so pointers a host already holds survive the growth of the vector.
	nodeInstances_.push_back(std::make_unique<NodeInstance>(*this, nodeId));
	return *nodeInstances_.back();
}

HRESULT Camera::topologyCall(CallKind kind, DWORD nodeId, const GUID *iid, GUID *typeOut,
                             DWORD *countOut, void **instanceOut)
{
	Call call = beginCall(kind);
	call.nodeId = nodeId;
	// The other kinds pass a node id of 0 that means nothing, and the record must not show it as a
	// node.
	call.hasNode = kind == CallKind::GetNodeType || kind == CallKind::CreateNodeInstance;
	if (iid)
		call.set = *iid;
	if (instanceOut)
		*instanceOut = nullptr;
	if (auto refused = faults_.check(call))
		return finishCall(call, *refused);

	switch (kind) {
	case CallKind::GetNumNodes:
		if (!countOut)
			return finishCall(call, E_POINTER);
		// A negative configured result fails before the count is written; any other is returned as
		// it is, along with the count.
		if (config_.numNodesResult < 0)
			return finishCall(call, config_.numNodesResult);
		*countOut = config_.reportedNodeCount.value_or(DWORD(config_.nodes.size()));
		return finishCall(call, config_.numNodesResult);
	case CallKind::GetNodeType: {
		const TopologyNode *topologyNode = node(nodeId);
		if (!typeOut)
			return finishCall(call, E_POINTER);
		// A host that trusts a false reportedNodeCount ends here: with 5 claimed and three nodes,
		// ids 3 and 4 get E_INVALIDARG.
		if (!topologyNode)
			return finishCall(call, E_INVALIDARG);
		if (topologyNode->typeResult < 0)
			return finishCall(call, topologyNode->typeResult);
		*typeOut = topologyNode->type;
		// The trace gets the node's type in the field that otherwise holds the requested interface
		// or property set.
		call.set = topologyNode->type;
		return finishCall(call, topologyNode->typeResult);
	}
	case CallKind::CreateNodeInstance: {
		const TopologyNode *topologyNode = node(nodeId);
		if (!instanceOut || !iid)
			return finishCall(call, E_POINTER);
		if (!topologyNode)
			return finishCall(call, E_INVALIDARG);
		if (topologyNode->instanceResult < 0)
			return finishCall(call, topologyNode->instanceResult);
		if (!(*iid == IID_IKsControl) && !(*iid == IID_IUnknown))
			return finishCall(call, E_NOINTERFACE);
		// Counts the new pointer on the camera; NodeInstance::Release gives this reference back.
		addReference();
		*instanceOut = static_cast<IKsControl *>(&nodeInstance(nodeId));
		return finishCall(call, topologyNode->instanceResult);
	}
	default:
		return finishCall(call, E_NOTIMPL);
	}
}

} // namespace tevra::sim
