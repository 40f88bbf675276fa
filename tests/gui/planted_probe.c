/* A DLL that does nothing: the DLL-search test leaves it beside the test
   program, where a DLL planted by someone else would lie. */
__declspec(dllexport) int PlantedProbe(void) { return 1; }
