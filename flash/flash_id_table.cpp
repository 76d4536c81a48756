// FlashIdTable: the flashes the library knows, by manufacturer and device id.
#include "flash/flash_id_table.h"

namespace tevra {

const FlashIdRow FlashIdTable[FlashIdTableRows] = {
    // Nothing matched: the part's status bits are not known, so none is examined.
    {0x00, 0x00, 0x00, FlashTypeUnknown, FlashPageSize, 0x00},
    {0xC2, 0x20, 0x10, FlashTypePaged},
    // A 64 KiB part whose page program buffer holds 32 bytes.
    {0xC2, 0x22, 0x10, FlashTypePaged, FlashSmallPageSize},
    {0xC2, 0x20, 0x13, FlashTypePaged},
    // BP0 and SPRL; bit 4 shows WP# and bit 5 a failed erase or program.
    {0x1F, 0x65, 0x01, FlashTypeNoErase1F, FlashPageSize, 0x84},
    {0x9D, 0x20, FlashIdAnyDevice, FlashTypeAlternateErase},
    {0x9D, 0x7B, FlashIdAnyDevice, FlashTypeAlternateErase},
    {0x9D, 0x10, FlashIdAnyDevice, FlashTypeAlternateErase},
    {0xBF, 0x48, FlashIdAnyDevice, FlashTypeAutoIncrement},
    {0x8C, 0x30, 0x10, FlashTypeNoErase8C},
    {0xC8, 0x40, 0x10, FlashTypeSectorEraseC8},
    {0xEF, 0x30, 0x10, FlashTypeSectorEraseEF},
    {0xC8, 0x40, 0x13, FlashTypeSectorEraseC8},
    {0x20, 0x20, 0x11, FlashTypeBlockErase},
    {0xEF, 0x30, 0x11, FlashTypeSectorEraseEF},
    {0x5E, 0x60, 0x13, FlashTypePaged},
};

} // namespace tevra
