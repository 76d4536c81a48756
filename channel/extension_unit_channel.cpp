// XuReadRegister, XuWriteRegister and FindExtensionUnitNode.
#include "channel/extension_unit_channel.h"

#include "channel/extension_unit.h"
#include "channel/property_set_channel.h"
#include "channel/topology_scan.h"
#include "platform/ks_guids.h"

namespace tevra {

// Reads and writes one register byte through the extension unit, with the driver's property sets
// as second route when both unit nodes refuse the SET. Both routes need their own interface from
// the device, and a device without IKsControl fails at once, before the second route is tried.
// FindExtensionUnitNode only records a node in ProbeMarker; the register calls do not depend on
// it.
uint32_t ProbeMarker = 0;

namespace {

struct RegisterPayload {
	uint8_t bytes[RegisterPayloadLength];
};

// Address 0x1234 is sent as 0x34, 0x12, followed by value and direction.
RegisterPayload MakeRegisterPayload(uint16_t address, uint8_t value, uint8_t direction)
{
	return {{static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8), value,
	         direction}};
}

// Sends one RegisterSelector SET to node 1, then to node 2; returns the node that took it.
// Each node gets its own copy: a node that refused may have written into the buffer.
HRESULT SetAtRegisterNodes(IKsControl *control, const RegisterPayload &payload,
                           uint32_t *acceptedNode)
{
	*acceptedNode = RegisterNodeFirst;
	RegisterPayload sent = payload;
	HRESULT status = SendUnitRequest(control, RegisterSelector, UnitSetFlags, RegisterNodeFirst,
	                                 sent.bytes, RegisterPayloadLength);
	if (status != S_OK) {
		*acceptedNode = RegisterNodeSecond;
		sent = payload;
		status = SendUnitRequest(control, RegisterSelector, UnitSetFlags,
		                         RegisterNodeSecond, sent.bytes, RegisterPayloadLength);
	}
	return status;
}

} // namespace

ChannelStatus XuReadRegister(uint16_t address, uint8_t *destination, DeviceObject device)
{
	InterfaceRef<IKsControl> control(QueryDeviceInterface<IKsControl>(device, IID_IKsControl));
	if (!control)
		return ChannelUnavailable;

	uint32_t node = 0;
	HRESULT setStatus = SetAtRegisterNodes(
	    control.get(), MakeRegisterPayload(address, 0x00, RegisterPayloadRead), &node);
	// The GET must go to the node that accepted the SET, since that one was given the address. If
	// the GET fails, its status is returned and the driver is not tried.
	if (setStatus == S_OK) {
		RegisterPayload answer{};
		HRESULT getStatus = SendUnitRequest(control.get(), RegisterSelector, UnitGetFlags,
		                                    node, answer.bytes, RegisterPayloadLength);
		if (getStatus == S_OK)
			*destination = answer.bytes[2];
		return getStatus;
	}

	if (ChannelSet(ReadProperty, address, 0, 0, 0, device) != ChannelOk)
		return ChannelUnavailable;
	// ChannelGet writes its output even when it fails, so a local takes the byte and the caller's
	// destination changes only on success.
	uint8_t fetched = 0;
	// setStatus is not S_OK on this path, so the caller still sees a failure, reported with the
	// unit's status.
	if (ChannelGet(device, &fetched) != ChannelOk)
		return setStatus;
	*destination = fetched;
	return ChannelOk;
}

ChannelStatus XuWriteRegister(uint16_t address, uint8_t value, DeviceObject device)
{
	// The inner scope releases IKsControl before ChannelSet queries the device for its own
	// interface.
	HRESULT setStatus;
	{
		InterfaceRef<IKsControl> control(
		    QueryDeviceInterface<IKsControl>(device, IID_IKsControl));
		if (!control)
			return ChannelUnavailable;
		uint32_t node = 0;
		setStatus = SetAtRegisterNodes(
		    control.get(), MakeRegisterPayload(address, value, RegisterPayloadWrite),
		    &node);
	}
	if (setStatus == S_OK)
		return ChannelOk;
	return ChannelSet(WriteProperty, address, value, 0, 0, device);
}

bool FindExtensionUnitNode(DeviceObject device)
{
	uint32_t node = 0;
	if (!ScanForExtensionUnitNode(device, &node))
		return false;
	ProbeMarker = node;
	return true;
}

} // namespace tevra
