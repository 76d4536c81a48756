// FindCommandNode and the selector-3 and selector-4 commands, sent to CommandNode only.
#include "channel/command_selectors.h"

#include "channel/extension_unit.h"
#include "channel/topology_scan.h"
#include "platform/ks_guids.h"

namespace tevra {

// Turns memory, ROM and flash accesses into KsProperty requests that share one 12-byte payload
// layout. A read is a SET that names the address, then a GET on the same selector that fetches the
// data; a write is a single SET. All of them go to CommandNode, so FindCommandNode has to succeed
// first, or requests go to node 0. The int32_t functions return 1 for success and 0 for failure.
uint32_t CommandNode = 0;

namespace {

constexpr uint32_t MaxPayloadLength = 12;

// Sized for the longest request; the 11-byte flash transfers use the same buffer and leave its
// last byte unsent.
struct Payload {
	uint8_t bytes[MaxPayloadLength];
};

// Address bits above 15 are dropped here; for transfers, bits 16-17 travel in the control byte
// instead.
Payload AddressedPayload(uint32_t address, uint8_t control)
{
	Payload payload{};
	payload.bytes[PayloadAddressLow] = uint8_t(address & 0xFF);
	payload.bytes[PayloadAddressMiddle] = uint8_t((address >> 8) & 0xFF);
	payload.bytes[PayloadControl] = control;
	return payload;
}

// Success is exactly S_OK, so another non-error HRESULT counts as failure too. The payload is not
// const because a GET puts its answer into it.
bool Send(IKsControl *control, uint32_t selector, ULONG flags, Payload &payload, uint32_t length)
{
	return SendUnitRequest(control, selector, flags, CommandNode, payload.bytes, length) ==
	       S_OK;
}

void CopyData(const Payload &payload, uint8_t *destination, unsigned count)
{
	for (unsigned i = 0; i < count; ++i)
		destination[i] = payload.bytes[PayloadData + i];
}

IKsControl *QueryControl(DeviceObject device)
{
	return QueryDeviceInterface<IKsControl>(device, IID_IKsControl);
}

// A read SET and, when the firmware took it, the GET that brings the eight bytes back.
int32_t TransferRead(DeviceObject device, uint32_t address, uint8_t control, uint32_t length,
                     uint8_t *destination)
{
	InterfaceRef<IKsControl> unit(QueryControl(device));
	if (!unit)
		return 0;
	Payload request = AddressedPayload(address, control);
	if (!Send(unit.get(), TransferSelector, UnitSetFlags, request, length))
		return 0;
	Payload answer{};
	if (!Send(unit.get(), TransferSelector, UnitGetFlags, answer, length))
		return 0;
	CopyData(answer, destination, MaxTransferCount);
	return 1;
}

// Any nonzero HighBank sets bit 16: middle 0x12, low 0x34 with HighBank 1 gives 0x11234.
uint32_t FlashAddress(uint8_t addressMiddle, uint8_t addressLow, int32_t HighBank)
{
	return (HighBank ? HighBankAddress : 0) | uint32_t(addressMiddle) << 8 | addressLow;
}

} // namespace

// Reading 8 bytes at 0x10000 gives 0x80 | 0x10 | 0x08 = 0x98. A count above 8 is cut to 8, which
// also keeps it out of the bank bits.
uint8_t TransferControl(bool read, uint32_t address, uint8_t count)
{
	uint8_t bank = uint8_t((address >> TransferBankShift) & TransferBankMask);
	uint8_t limited = count > MaxTransferCount ? MaxTransferCount : count;
	return uint8_t((read ? TransferReadBit : 0) | bank | limited);
}

int32_t FindCommandNode(DeviceObject device)
{
	uint32_t node = 0;
	if (!ScanForExtensionUnitNode(device, &node))
		return 0;
	// Stored only after a successful scan, so a failed one keeps the earlier node.
	CommandNode = node;
	return 1;
}

// First half of a split read: the data stays with the device until ReadMemoryResult asks for it.
int32_t ReadMemoryRequest(DeviceObject device, uint32_t address, uint8_t count)
{
	InterfaceRef<IKsControl> unit(QueryControl(device));
	if (!unit)
		return 0;
	Payload request = AddressedPayload(address, TransferControl(true, address, count));
	return Send(unit.get(), TransferSelector, UnitSetFlags, request, MemoryTransferLength);
}

int32_t ReadMemoryResult(DeviceObject device, uint8_t *destination)
{
	InterfaceRef<IKsControl> unit(QueryControl(device));
	if (!unit)
		return 0;
	Payload answer{};
	if (!Send(unit.get(), TransferSelector, UnitGetFlags, answer, MemoryTransferLength))
		return 0;
	// Copies eight bytes whatever count was requested, so the destination needs room for eight.
	CopyData(answer, destination, MaxTransferCount);
	return 1;
}

int32_t ReadRomBlock(DeviceObject device, uint16_t address, uint8_t *destination)
{
	InterfaceRef<IKsControl> unit(QueryControl(device));
	if (!unit)
		return 0;
	// This selector takes a plain byte count as control, without direction or bank bits.
	Payload request = AddressedPayload(address, RomBlockLength);
	if (!Send(unit.get(), RomBlockSelector, UnitSetFlags, request, RomBlockPayloadLength))
		return 0;
	Payload answer{};
	if (!Send(unit.get(), RomBlockSelector, UnitGetFlags, answer, RomBlockPayloadLength))
		return 0;
	// The firmware reports how many bytes it filled; never more than the block holds.
	uint8_t valid = answer.bytes[PayloadControl];
	// With a reported 3, only three destination bytes change and the call still returns 1; a
	// reported 200 is cut to 8.
	CopyData(answer, destination, valid > RomBlockLength ? RomBlockLength : valid);
	return 1;
}

int32_t FirmwareFlashRead8(uint8_t addressMiddle, uint8_t addressLow, uint8_t *destination,
                           int32_t HighBank, DeviceObject device)
{
	uint32_t address = FlashAddress(addressMiddle, addressLow, HighBank);
	return TransferRead(device, address, TransferControl(true, address, MaxTransferCount),
	                    FlashTransferLength, destination);
}

int32_t FirmwareFlashWrite8(uint8_t addressMiddle, uint8_t addressLow, const uint8_t *source,
                            int32_t HighBank, DeviceObject device)
{
	InterfaceRef<IKsControl> unit(QueryControl(device));
	if (!unit)
		return 0;
	uint32_t address = FlashAddress(addressMiddle, addressLow, HighBank);
	Payload request =
	    AddressedPayload(address, TransferControl(false, address, MaxTransferCount));
	// Reads eight bytes from source every time; there is no shorter write.
	for (unsigned i = 0; i < MaxTransferCount; ++i)
		request.bytes[PayloadData + i] = source[i];
	return Send(unit.get(), TransferSelector, UnitSetFlags, request, FlashTransferLength);
}

} // namespace tevra
