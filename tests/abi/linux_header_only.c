/* Compiles the Linux camera header alone, as C, beside the exports' header. */
#include "tevra/tevra.h"
#include "tevra/tevra_linux.h"

int main(void)
{
	int32_t (*open)(const char *, int32_t, void **) = TevraLinuxOpenCamera;
	void (*close)(void *) = TevraLinuxCloseCamera;
	return open == 0 || close == 0 || TEVRA_LINUX_TRANSPORT_USB == TEVRA_LINUX_TRANSPORT_UVCVIDEO;
}
