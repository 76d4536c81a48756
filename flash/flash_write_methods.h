// The programming methods of the SPI-engine write: auto-increment, paged, one command a page.
#pragma once

#include <cstdint>

#include "channel/device_object.h"
#include "flash/flash_id_table.h"

namespace tevra {

// Each method starts with the SPI engine enabled, the flash released and the first write
// enable already sent, and uses the bit forms of the steps. It returns false, sending nothing
// more, when the flash did not come ready after a page: WaitWhileFlashBusy then left it.
// `pageSize` is the fitted part's page; the auto-increment method has none.
bool AutoIncrementWrite(int32_t address, const uint8_t *data, int32_t length, uint32_t pageSize,
                        DeviceObject device);
bool PagedWrite(int32_t address, const uint8_t *data, int32_t length, uint32_t pageSize,
                DeviceObject device);
bool SingleCommandWrite(int32_t address, const uint8_t *data, int32_t length, uint32_t pageSize,
                        DeviceObject device);

// How a page-by-page program frames its page-program commands.
struct PageFraming {
	// Release the flash when the last data byte ends a page, not only between pages.
	bool releaseAtLastPageEnd;
	// Send 0x00 in place of address bits 16-23.
	bool firstBankOnly;
};

// One page-program command for each page of `pageSize` bytes the data touches, every page
// after the first preceded by a busy wait and a write enable. A length of 0 or below sends one
// command with the address and no data. The last command is left selected unless the framing
// says.
bool ProgramByPages(const PageFraming &framing, uint32_t pageSize, int32_t address,
                    const uint8_t *data, int32_t length, DeviceObject device);

using WriteMethod = bool (*)(int32_t address, const uint8_t *data, int32_t length,
                             uint32_t pageSize, DeviceObject device);
struct WriteMethodChoice {
	WriteMethod method;
	bool releasesItself; // the method ends with the flash released
};
// The method that programs a flash of this type; SingleCommandWrite for any type not named.
WriteMethodChoice WriteMethodFor(FlashType type);

} // namespace tevra
