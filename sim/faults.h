// Fault injection: refuse chosen calls, or unplug the camera from some request on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "sim/trace.h"

namespace tevra::sim {

class Faults
{
public:
	// Refuse the request with this index (0-based, counting requests only).
	void refuseRequest(uint64_t requestIndex, HRESULT code = E_FAIL);
	// Refuse every call of a kind; for KsProperty optionally only one selector.
	void refuseAll(CallKind kind, HRESULT code = E_FAIL,
	               std::optional<uint32_t> selector = std::nullopt);
	// From this request on every request fails, as on a camera that was unplugged.
	void unplugAt(uint64_t requestIndex) { unplugAt_ = requestIndex; }
	void unplugNow(uint64_t requestsSoFar) { unplugAt_ = requestsSoFar; }
	bool unplugged(uint64_t requestIndex) const
	{
		return unplugAt_ && requestIndex >= *unplugAt_;
	}
	// Any other rule: return a code to refuse the call.
	std::function<std::optional<HRESULT>(const Call &)> custom;
	// Answers no healthy camera gives: called with every request's data (null when there is
	// none) and result as they are about to go back to the host; returns the result to give.
	std::function<HRESULT(const Call &call, uint8_t *data, uint32_t length, HRESULT result)>
	    tamper;

	void clear();
	// The code to refuse this call with, or nothing to let it through.
	std::optional<HRESULT> check(const Call &call) const;
	HRESULT answer(const Call &call, void *data, uint32_t length, HRESULT result) const
	{
		return tamper ? tamper(call, static_cast<uint8_t *>(data), length, result) : result;
	}

private:
	struct KindRule {
		CallKind kind;
		HRESULT code;
		std::optional<uint32_t> selector;
	};
	std::map<uint64_t, HRESULT> refusedRequests_;
	std::vector<KindRule> kindRules_;
	std::optional<uint64_t> unplugAt_;
};

} // namespace tevra::sim
