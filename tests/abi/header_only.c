/* Compiles the public header alone, as C: it must need nothing else. */
#include "tevra/tevra.h"

int main(void)
{
	uint8_t (*read)(uint32_t, uint8_t *, void *) = TevraBufferRead;
	return read == 0;
}
