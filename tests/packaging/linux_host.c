/* linux_host.c: a program of another project that opens a camera with the installed
 * libTevra_linux and hands it to libTevra_lib. Prints what each call returned. */
#include <stdio.h>
#include <tevra/tevra.h>
#include <tevra/tevra_linux.h>

#define REGISTER_ADDRESS 0x1006u
#define NO_SUCH_TRANSPORT 7

int main(int argc, char **argv)
{
	void *camera = &camera;
	int32_t opened;
	uint8_t value = 0;

	if (argc != 2) {
		fprintf(stderr, "usage: linux_host CAPTURE_NODE\n");
		return 2;
	}
	printf("transport %d: 0x%08X\n", NO_SUCH_TRANSPORT,
	       (unsigned)TevraLinuxOpenCamera(argv[1], NO_SUCH_TRANSPORT, &camera));
	opened = TevraLinuxOpenCamera(argv[1], TEVRA_LINUX_TRANSPORT_UVCVIDEO, &camera);
	printf("open %s: 0x%08X\n", argv[1], (unsigned)opened);
	if (opened < 0) {
		printf("camera %s\n", camera ? "left set" : "null");
		return 0;
	}
	printf("register read: %s\n",
	       TevraBufferRead(REGISTER_ADDRESS, &value, camera) ? "answered" : "failed");
	TevraLinuxCloseCamera(camera);
	return 0;
}
