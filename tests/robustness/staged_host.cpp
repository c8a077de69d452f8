#include "staged_host.h"

namespace robust {

StagedHost::StagedHost() : m_dir("robust"), m_paths(m_dir.Path()) { BuildStage(m_paths); }

// Removes a folder by its \\?\ path, which also reaches names that the
// usual paths cannot, such as a folder whose name ends in dots.
static void _RemoveLiteral(const std::wstring &path)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName, full = path + L"\\" + name;
            if (name == L"." || name == L"..")
                continue;
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                _RemoveLiteral(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

// The hostile texts leave device folders with such names.
StagedHost::~StagedHost()
{
    _RemoveLiteral(L"\\\\?\\" + std::wstring(m_paths.device.begin(), m_paths.device.end()));
}

dh::ProcessOutput StagedHost::Run(const std::string &mode, const std::string &args,
                                  DWORD msTimeout) const
{
    return dh::RunCaptured("\"" + dh::BinDir() + "\\robust_host.exe\" " + mode + " \"" +
                               m_paths.root + "\" " + args,
                           msTimeout);
}

}  // namespace robust
