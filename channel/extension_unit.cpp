// SendUnitRequest: the KSP_NODE record every extension-unit request carries.
#include "channel/extension_unit.h"

namespace tevra {

HRESULT SendUnitRequest(IKsControl *control, uint32_t selector, ULONG flags, uint32_t nodeId,
                        void *payload, ULONG payloadLength)
{
	KSP_NODE node{};
	node.Property.Set = ExtensionUnitPropertySet;
	node.Property.Id = selector;
	node.Property.Flags = flags;
	node.NodeId = nodeId;
	node.Reserved = 0;
	ULONG bytesReturned = 0; // never examined
	return control->KsProperty(&node.Property, sizeof(node), payload, payloadLength,
	                           &bytesReturned);
}

} // namespace tevra
