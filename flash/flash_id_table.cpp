// FlashIdTable: the flashes the library knows, by manufacturer and device id.
#include "flash/flash_id_table.h"

namespace tevra {

const FlashIdRow FlashIdTable[FlashIdTableRows] = {
    {0x00, 0x00, 0x00, FlashTypeUnknown},
    {0xC2, 0x20, 0x10, FlashTypePaged},
    // A 64 KiB part whose page program buffer holds 32 bytes.
    {0xC2, 0x22, 0x10, FlashTypePaged, FlashSmallPageSize},
    {0xC2, 0x20, 0x13, FlashTypePaged},
    {0x1F, 0x65, 0x01, FlashTypeNoErase1F},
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
