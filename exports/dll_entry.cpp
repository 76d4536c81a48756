// The DLL entry callback: nothing to set up or tear down, every notification succeeds.
#if defined(_WIN32)

extern "C" int __stdcall DllMain(void *instance, unsigned long reason, void *reserved)
{
	(void)instance;
	(void)reason;
	(void)reserved;
	return 1;
}

#endif
