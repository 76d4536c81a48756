// Faults::check: the rules in order of precedence, unplugging first.
#include "sim/faults.h"

namespace tevra::sim {

// Stores rules for refusing calls and lets check() return the code of the first that applies. A
// new code for the same request index replaces the old one.
void Faults::refuseRequest(uint64_t requestIndex, HRESULT code)
{
	refusedRequests_[requestIndex] = code;
}

void Faults::refuseAll(CallKind kind, HRESULT code, std::optional<uint32_t> selector)
{
	kindRules_.push_back({kind, code, selector});
}

void Faults::clear()
{
	refusedRequests_.clear();
	kindRules_.clear();
	unplugAt_.reset();
	custom = nullptr;
	tamper = nullptr;
}

std::optional<HRESULT> Faults::check(const Call &call) const
{
	// Indices count requests only, so calls of other kinds skip the unplug and index rules.
	bool request = IsRequest(call.kind);
	if (request && unplugged(call.requestIndex))
		return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
	if (request) {
		auto it = refusedRequests_.find(call.requestIndex);
		if (it != refusedRequests_.end())
			return it->second;
	}
	// Among matching kind rules the one added first wins.
	for (const KindRule &rule : kindRules_)
		if (rule.kind == call.kind && (!rule.selector || *rule.selector == call.id))
			return rule.code;
	if (custom)
		return custom(call);
	return std::nullopt;
}

} // namespace tevra::sim
