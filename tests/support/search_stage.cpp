#include "search_stage.h"

namespace dh {

const char *SearchStage::Name(Place place)
{
    static const char *const rg[] = {"host folder", "current folder", "PATH folder",
                                     "added folder", "system folder"};
    return rg[place];
}

SearchStage::SearchStage(const std::string &tag) : m_dir(tag)
{
    for (Place p : {kHostFolder, kCurrentFolder, kPathFolder, kAddedFolder})
        MakeDirs(Folder(p));
    MakeDirs(Local());
    CopyFileTo(BinDir() + "\\dh_host.exe", Folder(kHostFolder) + "\\dh_host.exe");
    CopyFileTo(BinDir() + "\\Dockhand.dll", Folder(kHostFolder) + "\\Dockhand.dll");
    // The x64 DLL's helper goes where a setup puts it: beside the DLL.
    if (FileExists(BinDir() + "\\Dockhand32.exe"))
        CopyFileTo(BinDir() + "\\Dockhand32.exe", Folder(kHostFolder) + "\\Dockhand32.exe");
}

SearchStage::~SearchStage()
{
    for (const std::string &file : m_systemFiles)
        DeleteFileA(file.c_str());
}

std::string SearchStage::Folder(Place place) const
{
    if (place == kSystemFolder) {
        char sz[MAX_PATH];
        GetSystemDirectoryA(sz, MAX_PATH);
        return sz;
    }
    // In the order of Place; kSystemFolder has returned above, so four names are enough.
    static const char *const rg[] = {"Setup", "Current", "OnPath", "Added"};
    return m_dir / rg[place];
}

void SearchStage::Put(Place place, const std::string &from, const std::string &name,
                      const std::string &ini, const std::string &settings)
{
    std::string dir = Folder(place), text = settings;
    for (size_t at; (at = text.find("%DIR%")) != std::string::npos;)
        text.replace(at, 5, dir);
    CopyFileTo(from, dir + "\\" + name);
    WriteFileBytes(dir + "\\" + ini, text);
    if (place == kSystemFolder)
        for (const std::string &file : {name, ini})
            m_systemFiles.push_back(dir + "\\" + file);
}

ProcessOutput SearchStage::Run(const std::string &exportName, const std::string &arg, bool bAdd)
{
    char szPath[32768] = "";
    GetEnvironmentVariableA("PATH", szPath, sizeof(szPath));
    std::string oldPath = szPath;
    // PATH is changed in this process for the length of the run, then put back for the tests that
    // follow.
    SetEnv("PATH", (Folder(kPathFolder) + ";" + oldPath).c_str());
    std::string cmd = "\"" + Folder(kHostFolder) + "\\dh_host.exe\" by-name " + exportName +
                      " \"" + arg + "\"" + (bAdd ? " \"" + Folder(kAddedFolder) + "\"" : "");
    ProcessOutput out = RunCaptured(cmd, 60000, Folder(kCurrentFolder).c_str());
    SetEnv("PATH", oldPath.c_str());
    return out;
}

}  // namespace dh
