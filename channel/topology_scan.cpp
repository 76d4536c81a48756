// ScanForExtensionUnitNode: walks the filter's nodes in id order, releasing every interface.
#include "channel/topology_scan.h"

#include "channel/extension_unit.h"
#include "platform/ks_guids.h"

namespace tevra {

namespace {

// A video-class device numbers its units and terminals with one byte, so its filter has no
// more nodes than this; a larger count is a driver's error and must not keep the scan going.
constexpr DWORD MaxTopologyNodes = 256;

bool NodeAnswersSupportProbe(IKsTopologyInfo *topology, DWORD nodeId)
{
	GUID type{};
	if (topology->get_NodeType(nodeId, &type) < 0)
		return false;
	if (!(type == KSNODETYPE_DEV_SPECIFIC))
		return false;

	void *instance = nullptr;
	if (topology->CreateNodeInstance(nodeId, &IID_IKsControl, &instance) < 0 || !instance)
		return false;
	InterfaceRef<IKsControl> nodeControl(static_cast<IKsControl *>(instance));
	return SendUnitRequest(nodeControl.get(), SupportProbeSelector, UnitSupportFlags, nodeId,
	                       nullptr, 0) >= 0;
}

} // namespace

bool ScanForExtensionUnitNode(DeviceObject device, uint32_t *nodeFound)
{
	InterfaceRef<IKsTopologyInfo> topology(
	    QueryDeviceInterface<IKsTopologyInfo>(device, IID_IKsTopologyInfo));
	if (!topology)
		return false;

	DWORD nodeCount = 0;
	if (topology->get_NumNodes(&nodeCount) < 0)
		return false;
	if (nodeCount > MaxTopologyNodes)
		nodeCount = MaxTopologyNodes;

	for (DWORD nodeId = 0; nodeId < nodeCount; ++nodeId) {
		if (NodeAnswersSupportProbe(topology.get(), nodeId)) {
			*nodeFound = nodeId;
			return true;
		}
	}
	return false;
}

} // namespace tevra
