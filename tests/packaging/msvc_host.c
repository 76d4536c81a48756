/* msvc_host.c: a Windows program with no C runtime, linked as MSVC's linker links: its own
 * entry point hands Tevra_lib a register file behind IKsPropertySet, writes one register and
 * reads it back through the import library, and exits with the value it read. */
#include <tevra/tevra.h>

#if defined(_M_IX86)
#define COM_CALL __stdcall /* COM methods on 32-bit Windows */
#else
#define COM_CALL
#endif
#define E_FAIL ((int32_t)0x80004005)
#define E_NOINTERFACE ((int32_t)0x80004002)
#define REGISTER_ADDRESS 0x1006u
#define WRITTEN 0x5A
#define CALL_FAILED 1

__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned exitCode);

typedef struct {
	uint32_t data1;
	uint16_t data2, data3;
	uint8_t data4[8];
} Guid;
static const Guid IID_IKsPropertySet = {
    0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

/* The 40-byte record of each request: a KSPROPERTY header, then the register request. */
typedef struct {
	uint8_t header[24];
	uint32_t address, value, dataLength, slaveAddress;
} Record;

typedef struct Camera Camera;
typedef struct {
	int32_t(COM_CALL *QueryInterface)(Camera *, const Guid *, void **);
	uint32_t(COM_CALL *AddRef)(Camera *);
	uint32_t(COM_CALL *Release)(Camera *);
	int32_t(COM_CALL *Set)(Camera *, const Guid *, uint32_t, void *, uint32_t, void *,
	                       uint32_t);
	int32_t(COM_CALL *Get)(Camera *, const Guid *, uint32_t, void *, uint32_t, void *, uint32_t,
	                       uint32_t *);
	int32_t(COM_CALL *QuerySupported)(Camera *, const Guid *, uint32_t, uint32_t *);
} PropertySetMethods;
struct Camera {
	const PropertySetMethods *methods;
	uint8_t registers[0x10000];
	uint32_t latched; /* property 0: a Set names the register, the next Get reads it */
};

static int SameGuid(const Guid *a, const Guid *b)
{
	int i;
	for (i = 0; i < 8; ++i)
		if (a->data4[i] != b->data4[i])
			return 0;
	return a->data1 == b->data1 && a->data2 == b->data2 && a->data3 == b->data3;
}

static int32_t COM_CALL QueryInterface(Camera *self, const Guid *iid, void **out)
{
	*out = SameGuid(iid, &IID_IKsPropertySet) ? self : 0;
	return *out ? 0 : E_NOINTERFACE;
}
/* AddRef and Release: the camera is static, never freed. */
static uint32_t COM_CALL Reference(Camera *self)
{
	return (void)self, 1;
}
static int32_t COM_CALL Set(Camera *self, const Guid *set, uint32_t id, void *instance,
                            uint32_t instanceLength, void *data, uint32_t length)
{
	Record *record = data;
	(void)set, (void)instance, (void)instanceLength;
	if (length < sizeof *record || id > 1)
		return E_FAIL;
	if (id == 0)
		self->latched = record->address & 0xFFFF;
	else
		self->registers[record->address & 0xFFFF] = (uint8_t)record->value;
	return 0;
}
static int32_t COM_CALL Get(Camera *self, const Guid *set, uint32_t id, void *instance,
                            uint32_t instanceLength, void *data, uint32_t length,
                            uint32_t *returned)
{
	Record *record = data;
	(void)set, (void)instance, (void)instanceLength;
	if (length < sizeof *record || id != 0)
		return E_FAIL;
	record->value = self->registers[self->latched];
	if (returned)
		*returned = sizeof *record;
	return 0;
}

static const PropertySetMethods methods = {QueryInterface, Reference, Reference, Set, Get, 0};
static Camera camera = {&methods, {0}, 0};

void __cdecl start(void)
{
	uint8_t value = WRITTEN, readBack = 0;
	if (!TevraBufferWrite(REGISTER_ADDRESS, &value, &camera) ||
	    !TevraBufferRead(REGISTER_ADDRESS, &readBack, &camera))
		ExitProcess(CALL_FAILED);
	ExitProcess(readBack);
}
