// The Remote API binding: rapi.dll loaded once, its entry points in gRapi.
#pragma once
#include <windows.h>

// Record handed to CeRapiInitEx: the caller sets cbSize, the Remote API
// fills in the event and, once the attempt ends, its outcome.
struct RAPIINIT {
    DWORD   cbSize;
    HANDLE  heRapiInit;
    HRESULT hrRapiInit;
};

// The fifteen rapi.dll entry points, in the order they are resolved.
struct RAPIFUNCS {
    HRESULT (WINAPI *CeRapiInitEx)(RAPIINIT *pInit);
    HRESULT (WINAPI *CeRapiUninit)(void);
    DWORD   (WINAPI *CeGetFileAttributes)(LPCWSTR pwszPath);
    HANDLE  (WINAPI *CeCreateFile)(LPCWSTR pwszPath, DWORD dwAccess, DWORD dwShare,
                                   LPSECURITY_ATTRIBUTES pSec, DWORD dwDisposition,
                                   DWORD dwAttributes, HANDLE hTemplate);
    BOOL    (WINAPI *CeWriteFile)(HANDLE hFile, LPCVOID pBuffer, DWORD cbToWrite,
                                  LPDWORD pcbWritten, LPOVERLAPPED pOverlapped);
    BOOL    (WINAPI *CeSetEndOfFile)(HANDLE hFile);
    BOOL    (WINAPI *CeDeleteFile)(LPCWSTR pwszPath);
    BOOL    (WINAPI *CeMoveFile)(LPCWSTR pwszExisting, LPCWSTR pwszNew);
    BOOL    (WINAPI *CeCloseHandle)(HANDLE hObject);
    BOOL    (WINAPI *CeCreateDirectory)(LPCWSTR pwszPath, LPSECURITY_ATTRIBUTES pSec);
    LONG    (WINAPI *CeRegOpenKeyEx)(HKEY hKey, LPCWSTR pwszSubKey, DWORD dwOptions,
                                     REGSAM samDesired, PHKEY phkResult);
    LONG    (WINAPI *CeRegQueryValueEx)(HKEY hKey, LPCWSTR pwszValueName, LPDWORD pReserved,
                                        LPDWORD pType, LPBYTE pData, LPDWORD pcbData);
    LONG    (WINAPI *CeRegCloseKey)(HKEY hKey);
    DWORD   (WINAPI *CeGetLastError)(void);
    HRESULT (WINAPI *CeRapiGetError)(void);
};

extern HMODULE   ghRapi;       // rapi.dll, once loaded
extern RAPIFUNCS gRapi;

// Loads rapi.dll from the system folder (or a folder that the host added)
// and resolves the fifteen entry points.
// Returns 1 when every entry is present, 0 otherwise.
int _LoadRAPI(void);
