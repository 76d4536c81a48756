// One attached USB/IP connection's URB traffic: CMD_SUBMIT and CMD_UNLINK in, their replies out.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "sim/usbip/usb_device_model.h"

namespace tevra::usbip {

class UrbSession
{
public:
	explicit UrbSession(UsbDeviceModel &device) : device_(device) {}

	// Takes bytes as they arrive, in any pieces, and appends the replies of every whole
	// command to `out`. False when the connection must close: a malformed header, or a
	// device that went away; `closeReason()` says which.
	bool receive(std::span<const uint8_t> bytes, std::vector<uint8_t> &out);
	const std::string &closeReason() const { return closeReason_; }
	// Transfers held without an answer until the host unlinks them.
	size_t heldTransfers() const { return held_.size(); }
	uint64_t submitted() const { return submitted_; }

private:
	// The length of the whole command at `header`, 0 while it is not all there; false when
	// the header is malformed.
	bool commandLength(const uint8_t *header, size_t available, size_t &length);
	bool serveSubmit(const uint8_t *command, std::vector<uint8_t> &out);
	void serveUnlink(const uint8_t *command, std::vector<uint8_t> &out);
	bool fail(const std::string &why);

	UsbDeviceModel &device_;
	std::vector<uint8_t> input_;
	std::set<uint32_t> held_; // sequence numbers of transfers without an answer
	std::string closeReason_;
	uint64_t submitted_ = 0;
};

// A RET_SUBMIT header for one transfer.
void AppendSubmitReply(std::vector<uint8_t> &out, uint32_t sequence, int32_t status,
                       uint32_t actualLength);

} // namespace tevra::usbip
