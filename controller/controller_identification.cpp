// IdentifyController: ROM identification blocks looked up in ControllerTable, then the
// register probes that tell apart the variants that share a block.
#include "controller/controller_identification.h"

#include "channel/command_selectors.h"
#include "channel/extension_unit_channel.h"
#include "controller/controller_registers.h"
#include "controller/controller_table.h"

namespace tevra {

int32_t MatchedControllerRow = 0;

namespace {

constexpr int32_t NoRow = -1;

// Identification bytes that the probes overwrite with the variant's characters.
constexpr unsigned VariantFamilyByte = 2;
constexpr unsigned VariantSuffixByte = 4;

// Controller families that a probe recognises by ChipId, and the sibling rows they belong to.
constexpr uint8_t ChipIdTK900 = 0x89;
constexpr uint8_t ChipIdTL0B0 = 0x70; // shown while the source bit is clear
constexpr uint8_t ChipIdTM0B0 = 0x80; // shown while the source bit is clear

// GPIO pins that the board straps to tell a variant.
constexpr uint8_t PinMask3 = 0x08;
constexpr uint8_t PinMask4 = 0x10;
constexpr uint8_t PinMask5 = 0x20;

uint8_t FoldCase(uint8_t c)
{
	return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c;
}

bool RowMatches(const ControllerRow &row, const uint8_t *block)
{
	for (unsigned i = 0; i < ModelIdMatchLength; ++i)
		if (FoldCase(block[i]) != FoldCase(uint8_t(row.ModelId[i])))
			return false;
	uint8_t revision = block[RomIdRevisionByte];
	return row.RevisionAtLeast ? revision >= row.RomRevision : revision == row.RomRevision;
}

// Every probe read starts from 0, so a read that fails counts as 0.
uint8_t ProbeRead(uint16_t address, DeviceObject device)
{
	uint8_t value = 0;
	XuReadRegister(address, &value, device);
	return value;
}

void ProbeWrite(uint16_t address, uint8_t value, DeviceObject device)
{
	XuWriteRegister(address, value, device);
}

// The pin is made an input with its output latch set, then its level is read. The caller
// gets the output register as it was before, to restore or leave.
bool SensePin(uint8_t pinMask, uint8_t *outputBefore, DeviceObject device)
{
	uint8_t direction = ProbeRead(GpioDirectionRegister, device);
	uint8_t output = ProbeRead(GpioOutputRegister, device);
	ProbeWrite(GpioDirectionRegister, uint8_t(direction & ~pinMask), device);
	ProbeWrite(GpioOutputRegister, uint8_t(output | pinMask), device);
	*outputBefore = output;
	return (ProbeRead(GpioInputRegister, device) & pinMask) != 0;
}

// The id that the ChipId register shows while the source bit is clear; the bit is restored.
uint8_t ReadAlternateChipId(DeviceObject device)
{
	uint8_t source = ProbeRead(ChipIdSourceRegister, device);
	ProbeWrite(ChipIdSourceRegister, uint8_t(source & ~ChipIdSourceBit), device);
	uint8_t chipId = ProbeRead(ChipIdRegister, device);
	ProbeWrite(ChipIdSourceRegister, source, device);
	return chipId;
}

void ProbeTG100(DeviceObject device, uint8_t *idBytes)
{
	uint8_t before = ProbeRead(FeatureProbeRegister, device);
	ProbeWrite(FeatureProbeRegister, uint8_t(before | FeatureProbeBits), device);
	if ((ProbeRead(FeatureProbeRegister, device) & FeatureProbeBits) == FeatureProbeBits)
		idBytes[VariantSuffixByte] = '1';
}

void ProbeTK100(DeviceObject device, uint8_t *idBytes)
{
	if (ProbeRead(ChipIdRegister, device) == ChipIdTK900) {
		idBytes[VariantFamilyByte] = '9';
		MatchedControllerRow = RowTK900;
		return;
	}
	uint8_t output = 0;
	if (SensePin(PinMask5, &output, device))
		idBytes[VariantSuffixByte] = '1';
	else
		ProbeWrite(GpioOutputRegister, uint8_t(output & ~PinMask5), device);
}

void ProbeTL5B0(DeviceObject device, uint8_t *idBytes)
{
	if (ReadAlternateChipId(device) == ChipIdTL0B0) {
		idBytes[VariantFamilyByte] = '0';
		MatchedControllerRow = RowTL0B0;
	}
	uint8_t output = 0;
	if (SensePin(PinMask3, &output, device)) {
		idBytes[VariantSuffixByte] = '1';
		ProbeWrite(GpioOutputRegister, uint8_t(output & ~PinMask3), device);
		return;
	}
	if (SensePin(PinMask4, &output, device)) {
		idBytes[VariantSuffixByte] = '0';
		return;
	}
	if (MatchedControllerRow == RowTL0B0) {
		idBytes[VariantSuffixByte] = '2';
		ProbeWrite(GpioOutputRegister, uint8_t(output & ~PinMask4), device);
	}
}

void ProbeTM5B0(DeviceObject device, uint8_t *idBytes)
{
	if (ReadAlternateChipId(device) == ChipIdTM0B0) {
		idBytes[VariantFamilyByte] = '0';
		MatchedControllerRow = RowTM0B0;
	}
	uint8_t output = 0;
	if (SensePin(PinMask3, &output, device)) {
		ProbeWrite(GpioOutputRegister, uint8_t(output & ~PinMask3), device);
		idBytes[VariantSuffixByte] = '1';
	} else {
		idBytes[VariantSuffixByte] = '0';
	}
}

struct VariantProbe {
	int32_t row;
	void (*probe)(DeviceObject device, uint8_t *idBytes);
};

constexpr VariantProbe VariantProbes[] = {
    {RowTG100, ProbeTG100},
    {RowTK100, ProbeTK100},
    {RowTL5B0, ProbeTL5B0},
    {RowTM5B0, ProbeTM5B0},
};

void RunVariantProbe(int32_t row, DeviceObject device, uint8_t *idBytes)
{
	for (const VariantProbe &variant : VariantProbes)
		if (variant.row == row)
			variant.probe(device, idBytes);
}

} // namespace

int32_t MatchControllerRow(uint16_t romIdAddress, const uint8_t *block)
{
	for (unsigned row = 0; row < ControllerRowCount; ++row)
		if (ControllerTable[row].RomIdAddress == romIdAddress &&
		    RowMatches(ControllerTable[row], block))
			return int32_t(row);
	return NoRow;
}

int32_t IdentifyController(DeviceObject device, uint8_t *idBytes)
{
	// Zero bytes match no row, should the read at the first address fail. A later failed
	// read leaves the previous address's block in place, and that block is matched again.
	uint8_t block[RomIdBlockLength] = {};
	for (uint16_t address : RomIdAddressList) {
		ReadRomBlock(device, address, block);
		int32_t row = MatchControllerRow(address, block);
		if (row == NoRow)
			continue;
		MatchedControllerRow = row;
		for (unsigned i = 0; i < RomIdBlockLength; ++i)
			idBytes[i] = block[i];
		RunVariantProbe(row, device, idBytes);
		return 1;
	}
	return 0;
}

} // namespace tevra
