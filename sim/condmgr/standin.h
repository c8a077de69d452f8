// Shared by the Palm Desktop stand-ins: the Key=Value configuration, read
// afresh at every call, and the plain text log of every call.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace sim {

struct Setting {
    std::string key;
    std::string value;
};

// Splits "Key=Value" (both trimmed). With bComments, blank lines, lines
// starting with '#' or ';' and a '#' after white space end the text.
bool ParseSetting(const std::string &line, bool bComments, Setting *pSetting);

std::vector<std::string> ReadLines(const std::string &path);
void AppendLine(const std::string &path, const std::string &line);
std::string ModulePath(HMODULE hModule);
std::string FolderOf(const std::string &path);      // without the final backslash
std::string Text(const char *psz);                  // "(null)" for none
std::string Format(const char *pszFormat, ...);
bool MatchWild(const char *pszPattern, const char *pszName);   // '*' and '?', any case

class Config;

// For a stand-in DLL's DllMain: remembers its module in *phSelf at the
// load, and logs "attach PATH" and "detach PATH" through its configuration.
void LogLoad(HINSTANCE hinstDLL, DWORD fdwReason, HMODULE *phSelf, Config (*pfnConfig)());

// A stand-in's configuration: the file named by szEnvVar or, when that is
// not set, szDefaultName beside hModule. Its log is Log= or szDefaultLog
// beside the configuration; Log=off writes none.
class Config {
public:
    Config(HMODULE hModule, const char *szEnvVar, const char *szDefaultName,
           const char *szDefaultLog);
    std::string Get(const char *pszKey, const char *pszDefault = "") const;   // the last one
    std::vector<std::string> All(const char *pszKey) const;                  // every one, in order
    long Number(const char *pszKey, long nDefault) const;
    bool Has(const char *pszKey) const;
    std::string Beside(const char *pszName) const;      // a file in the configuration's folder
    void Log(const std::string &line) const;
private:
    std::string m_path;
    std::string m_log;
    std::vector<Setting> m_settings;
};

}  // namespace sim
