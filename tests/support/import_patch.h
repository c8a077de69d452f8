// Replaces a function that a loaded module imports, in that module's import
// address table only, for the life of the object: the test host's stand-in
// for a system call that it cannot make fail or watch otherwise.
#pragma once
#include <windows.h>
#include <string>

namespace dh {

class ImportPatch {
public:
    // pfnNew takes the place of the import pszFunction (by name, from any
    // library) of hModule. Patched() tells whether it was found.
    ImportPatch(HMODULE hModule, const char *pszFunction, const void *pfnNew);
    ~ImportPatch();
    bool Patched() const { return m_pSlot != nullptr; }
    // The function that was imported, to be called by the replacement.
    template <typename F> F Original() const { return reinterpret_cast<F>(m_pfnOld); }
private:
    void **m_pSlot = nullptr;
    void *m_pfnOld = nullptr;
};

}  // namespace dh
