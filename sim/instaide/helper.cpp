// InstHelp.dll: a small library that the needs-helper build of the install
// aide imports, as a real install aide imports helpers that sit beside it in
// the Palm Desktop folder.
#include <windows.h>

extern "C" __declspec(dllexport) int WINAPI InstHelpAnswer(void)
{
    return 42;
}
