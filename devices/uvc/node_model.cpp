// MakeNodes: one node per terminal or unit descriptor, typed as Kernel Streaming types them.
#include "devices/uvc/node_model.h"

#include "devices/uvc/uvc_constants.h"
#include "platform/ks_guids.h"

namespace tevra::uvc {

namespace {

GUID NodeType(const VcEntity &entity)
{
	switch (entity.kind) {
	case EntityKind::InputTerminal:
		return entity.terminalType == TerminalCamera ? KSNODETYPE_VIDEO_CAMERA_TERMINAL
		                                             : KSNODETYPE_VIDEO_INPUT_TERMINAL;
	case EntityKind::OutputTerminal:
		return KSNODETYPE_VIDEO_OUTPUT_TERMINAL;
	case EntityKind::Selector:
		return KSNODETYPE_VIDEO_SELECTOR;
	// Kernel Streaming names no type of its own for an encoding unit: it processes video.
	case EntityKind::Processing:
	case EntityKind::Encoding:
		return KSNODETYPE_VIDEO_PROCESSING;
	case EntityKind::Extension:
		break;
	}
	return KSNODETYPE_DEV_SPECIFIC;
}

} // namespace

std::vector<Node> MakeNodes(const VideoControl &control)
{
	std::vector<Node> nodes;
	for (const VcEntity &entity : control.entities)
		nodes.push_back({NodeType(entity), entity});
	return nodes;
}

} // namespace tevra::uvc
