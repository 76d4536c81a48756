// How a simulated camera presents itself to the host: interfaces, services, topology.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "platform/ks_guids.h"
#include "platform/ks_types.h"

namespace tevra::sim {

// How the driver answers on one of its two private register property sets.
enum class ServiceMode {
	Serve,       // carries the request out, returns S_OK
	Refuse,      // returns `code`, does nothing
	SuccessCode, // carries the request out, returns the nonzero success `code`
};

struct PropertySetService {
	ServiceMode mode = ServiceMode::Serve;
	HRESULT code = HRESULT_ERROR_SET_NOT_FOUND;
};

// Node type GUIDs of the usual video-class topology around the extension unit.
constexpr GUID NodeTypeCameraTerminal = {
    0xDFF229E1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID NodeTypeVideoProcessing = {
    0xDFF229E2, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

struct TopologyNode {
	GUID type = NodeTypeCameraTerminal;
	bool extensionUnit = false;    // carries the vendor extension unit's controls
	HRESULT typeResult = S_OK;     // what get_NodeType returns (negative: fails)
	HRESULT instanceResult = S_OK; // what CreateNodeInstance returns (negative: fails)
};

struct CameraConfig {
	// Interfaces that QueryInterface hands out.
	bool exposePropertySet = true;
	bool exposeControl = true;
	bool exposeTopology = true;

	PropertySetService primary{};
	PropertySetService secondary{ServiceMode::Refuse, HRESULT_ERROR_SET_NOT_FOUND};
	// Ored into the Value of every register fetch, as a driver that leaves junk there.
	uint32_t fetchValueHighBits = 0;

	// Topology: camera terminal, the extension unit, the processing unit.
	std::vector<TopologyNode> nodes{
	    TopologyNode{NodeTypeCameraTerminal, false},
	    TopologyNode{KSNODETYPE_DEV_SPECIFIC, true},
	    TopologyNode{NodeTypeVideoProcessing, false},
	};
	HRESULT numNodesResult = S_OK;
	// What get_NumNodes claims instead of the number of nodes, as a driver that lies.
	std::optional<DWORD> reportedNodeCount;

	// Node ids at which the unit accepts its register selector.
	std::set<uint32_t> registerNodes{1};

	// Cost of one control transfer on the virtual clock.
	uint64_t requestLatencyUs = 1000;
};

} // namespace tevra::sim
