// A simulated camera: its driver's register service, extension unit and controller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/com_interfaces.h"
#include "sim/camera_config.h"
#include "sim/faults.h"
#include "sim/gpio.h"
#include "sim/register_space.h"
#include "sim/trace.h"
#include "sim/virtual_clock.h"

namespace tevra::sim {

class FilterObject;
class NodeInstance;

// One request to an extension-unit control other than the register selector.
struct UnitRequest {
	bool set = false; // SET carries data to the unit, GET fetches it
	uint32_t selector = 0;
	uint32_t nodeId = 0;
	uint8_t *data = nullptr;
	uint32_t length = 0;
};
using SelectorHandler = std::function<HRESULT(UnitRequest &request)>;

// The driver's single-request sensor write: the record's four fields.
struct SensorWrite {
	uint32_t address;
	uint32_t value;
	uint32_t dataLength;
	uint32_t slaveAddress;
};
using SensorWriteHandler = std::function<HRESULT(const SensorWrite &write)>;

class Camera
{
public:
	explicit Camera(CameraConfig config = {});
	~Camera();
	Camera(const Camera &) = delete;
	Camera &operator=(const Camera &) = delete;

	// The capture filter's IUnknown, as a host passes it to the library.
	void *device();

	CameraConfig &config() { return config_; }
	RegisterSpace &registers() { return registers_; }
	Gpio &gpio() { return gpio_; }
	VirtualClock &clock() { return clock_; }
	Trace &trace() { return trace_; }
	const Trace &trace() const { return trace_; }
	Faults &faults() { return faults_; }

	void setSelectorHandler(uint32_t selector, SelectorHandler handler);
	void setSensorWriteHandler(SensorWriteHandler handler);

	// Interface references handed out and not yet released.
	int outstandingReferences() const { return outstandingReferences_; }
	uint64_t requestCount() const { return requestCount_; }

	// An object that contains the camera, as a COM server's capture filter does: it answers
	// IUnknown and the interfaces the camera lacks, and every reference to the camera's
	// interfaces holds it alive, so that each QueryInterface leads back to one object.
	void setOuter(IUnknown *outer) { outer_ = outer; }

	// Entry points of the COM objects.
	HRESULT queryInterface(const GUID *iid, void **out);
	void addReference()
	{
		++outstandingReferences_;
		if (outer_)
			outer_->AddRef();
	}
	// May destroy the camera, with its outer object: nothing of it may be touched after.
	void releaseReference()
	{
		--outstandingReferences_;
		if (outer_)
			outer_->Release();
	}
	HRESULT propertySetRequest(bool set, const GUID *propertySet, DWORD id, void *instance,
	                           DWORD instanceLength, void *data, DWORD dataLength,
	                           DWORD *bytesReturned);
	HRESULT ksRequest(CallKind kind, bool viaNodeInstance, KSPROPERTY *property,
	                  ULONG propertyLength, void *data, ULONG dataLength, ULONG *bytesReturned);
	HRESULT topologyCall(CallKind kind, DWORD nodeId, const GUID *iid, GUID *typeOut,
	                     DWORD *countOut, void **instanceOut);
	// One GET_CUR or SET_CUR of a unit selector as it arrives over USB, without a driver in
	// between: traced, charged and checked for faults like every request. `nodeId` is the
	// unit's place among the host's nodes, recorded in the trace.
	HRESULT unitControl(bool set, uint32_t selector, uint32_t nodeId, uint8_t *data,
	                    uint32_t length);

private:
	Call beginCall(CallKind kind);
	HRESULT finishCall(Call &call, HRESULT result);
	bool keepsPayloads() const;
	HRESULT serveRegisterProperty(bool set, DWORD id, uint8_t *data);
	HRESULT serveUnit(const KSP_NODE &node, uint8_t *data, ULONG length);
	HRESULT serveSelector(bool set, uint32_t selector, uint32_t nodeId, uint8_t *data,
	                      ULONG length);
	HRESULT serveRegisterSelector(bool set, uint32_t nodeId, uint8_t *data, ULONG length);
	uint8_t busRead(uint16_t address, RegisterPath path, uint32_t nodeId);
	void busWrite(uint16_t address, uint8_t value, RegisterPath path, uint32_t nodeId);
	const TopologyNode *node(uint32_t nodeId) const;
	NodeInstance &nodeInstance(uint32_t nodeId);

	CameraConfig config_;
	RegisterSpace registers_;
	Gpio gpio_;
	VirtualClock clock_;
	Trace trace_;
	Faults faults_;
	std::map<uint32_t, SelectorHandler> selectorHandlers_;
	SensorWriteHandler sensorWriteHandler_;

	std::unique_ptr<FilterObject> filter_;
	IUnknown *outer_ = nullptr;
	std::vector<std::unique_ptr<NodeInstance>> nodeInstances_;
	int outstandingReferences_ = 0;
	uint64_t callCount_ = 0;
	uint64_t requestCount_ = 0;

	// The driver's latch of ReadProperty and the unit's latch of a register read.
	uint32_t driverLatch_ = 0;
	uint16_t unitLatch_ = 0;
};

} // namespace tevra::sim
