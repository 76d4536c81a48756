// The Kernel Streaming nodes of a video-class camera: its terminals and units, in order.
#pragma once

#include <vector>

#include "devices/uvc/vc_descriptors.h"

namespace tevra::uvc {

struct Node {
	GUID type{};     // the KSNODETYPE of the terminal or unit
	VcEntity entity; // what the node stands for on the USB side
};

// Node n is the n-th terminal or unit descriptor of the VideoControl interface. With the usual
// camera terminal, processing unit, extension unit, output terminal, the extension unit is
// node 2 (node 1 without a processing unit), which is where register access looks for it.
// Every extension unit is KSNODETYPE_DEV_SPECIFIC; the support probe tells them apart by GUID.
std::vector<Node> MakeNodes(const VideoControl &control);

} // namespace tevra::uvc
