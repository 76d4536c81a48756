// One attached USB/IP connection's URB traffic: CMD_SUBMIT and CMD_UNLINK in, their replies out.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "sim/usb_device_model.h"

namespace tevra::usbip {

// How far one receive() may grow the session: the transfers it may hold in all, and the size
// of the unsent replies at which it stops serving commands until the peer has read them.
struct SessionRoom {
	size_t heldTransfers = std::numeric_limits<size_t>::max();
	size_t unsentBytes = std::numeric_limits<size_t>::max();
};

class UrbSession
{
public:
	explicit UrbSession(UsbDeviceModel &device) : device_(device) {}

	// Takes bytes as they arrive, in any pieces, and appends the replies of whole commands to
	// `out` while it is smaller than room.unsentBytes; the rest wait (backlog()) for a later
	// call, which may bring no bytes. False when the connection must close: a malformed
	// header, or a device that went away; `closeReason()` says which.
	bool receive(std::span<const uint8_t> bytes, std::vector<uint8_t> &out,
	             SessionRoom room = {});
	const std::string &closeReason() const { return closeReason_; }
	// Transfers held without an answer until the host unlinks them.
	size_t heldTransfers() const { return held_.size(); }
	uint64_t submitted() const { return submitted_; }
	// A whole command waits for the peer to read the replies before it.
	bool backlog() const { return backlog_; }
	// Part of a command has come and the rest has not.
	bool midCommand() const { return !backlog_ && !input_.empty(); }
	size_t bufferedBytes() const { return input_.size(); }

private:
	// The length of the whole command at `header`, 0 while it is not all there; false when
	// the header is malformed.
	bool commandLength(const uint8_t *header, size_t available, size_t &length);
	bool serveSubmit(const uint8_t *command, std::vector<uint8_t> &out);
	void serveUnlink(const uint8_t *command, std::vector<uint8_t> &out);
	void reply(std::vector<uint8_t> &out, uint32_t sequence, int32_t status,
	           uint32_t actualLength);
	bool answeredLately(uint32_t sequence) const;
	bool fail(const std::string &why);

	// The last transfers answered: an unlink of one of them crossed its answer on the wire.
	static constexpr size_t RecentAnswers = 64;

	UsbDeviceModel &device_;
	std::vector<uint8_t> input_;
	std::set<uint32_t> held_; // sequence numbers of transfers without an answer
	std::array<uint32_t, RecentAnswers> answered_{};
	uint64_t answeredCount_ = 0;
	SessionRoom room_;
	bool backlog_ = false;
	std::string closeReason_;
	uint64_t submitted_ = 0;
};

// A RET_SUBMIT header for one transfer.
void AppendSubmitReply(std::vector<uint8_t> &out, uint32_t sequence, int32_t status,
                       uint32_t actualLength);

} // namespace tevra::usbip
