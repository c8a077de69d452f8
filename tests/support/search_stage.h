// A host process of its own for the library search: dh_host.exe and
// Dockhand.dll in a scratch folder (the host's own folder), with marked
// copies of a stand-in put where a bare name might be looked for.
#pragma once
#include <string>
#include <vector>
#include "fixture.h"

namespace dh {

class SearchStage {
public:
    enum Place { kHostFolder, kCurrentFolder, kPathFolder, kAddedFolder, kSystemFolder };
    static const char *Name(Place place);

    explicit SearchStage(const std::string &tag);
    ~SearchStage();         // takes out what it put into the system folder
    std::string Folder(Place place) const;
    std::string Local() const { return m_dir / "Local"; }   // an empty folder

    // Copies the stand-in `from` as `name` into the place, with the settings
    // file `ini` (the name that the stand-in reads beside itself) holding
    // `settings`; "%DIR%" in them stands for the place's folder.
    void Put(Place place, const std::string &from, const std::string &name,
             const std::string &ini, const std::string &settings);

    // Runs "dh_host by-name EXPORT ARG" in the current folder, with the PATH
    // folder first on PATH and the added folder added when bAdd.
    ProcessOutput Run(const std::string &exportName, const std::string &arg, bool bAdd);

private:
    ScratchDir m_dir;
    std::vector<std::string> m_systemFiles;
};

}  // namespace dh
