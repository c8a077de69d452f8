// The simulated Pocket PC itself, called directly: what the tests, the
// demonstration and the benchmarks rely on.
#include "device.h"

namespace {

struct RAPIINIT {
    DWORD cbSize;
    HANDLE heRapiInit;
    HRESULT hrRapiInit;
};

// The simulator's entry points, looked up by name.
struct Sim {
    explicit Sim(const ppc::Device &dev)
        : InitEx(dev.SimProc<HRESULT(WINAPI *)(RAPIINIT *)>("CeRapiInitEx")),
          Uninit(dev.SimProc<HRESULT(WINAPI *)()>("CeRapiUninit")),
          Attributes(dev.SimProc<DWORD(WINAPI *)(LPCWSTR)>("CeGetFileAttributes")),
          Create(dev.SimProc<HANDLE(WINAPI *)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                              DWORD, HANDLE)>("CeCreateFile")),
          Write(dev.SimProc<BOOL(WINAPI *)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)>("CeWriteFile")),
          SetEnd(dev.SimProc<BOOL(WINAPI *)(HANDLE)>("CeSetEndOfFile")),
          Close(dev.SimProc<BOOL(WINAPI *)(HANDLE)>("CeCloseHandle")),
          Move(dev.SimProc<BOOL(WINAPI *)(LPCWSTR, LPCWSTR)>("CeMoveFile")),
          OpenKey(dev.SimProc<LONG(WINAPI *)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY)>("CeRegOpenKeyEx")),
          Query(dev.SimProc<LONG(WINAPI *)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD)>(
              "CeRegQueryValueEx")),
          CloseKey(dev.SimProc<LONG(WINAPI *)(HKEY)>("CeRegCloseKey")),
          LastError(dev.SimProc<DWORD(WINAPI *)()>("CeGetLastError")),
          RapiError(dev.SimProc<HRESULT(WINAPI *)()>("CeRapiGetError")) {}
    // Starts a connection into *pInit; the configuration decides its outcome.
    HRESULT Connect(RAPIINIT *pInit) const {
        *pInit = {sizeof(RAPIINIT), nullptr, 0};
        return InitEx(pInit);
    }
    HANDLE CreateNew(LPCWSTR path) const {
        return Create(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    HRESULT(WINAPI *InitEx)(RAPIINIT *);
    HRESULT(WINAPI *Uninit)();
    DWORD(WINAPI *Attributes)(LPCWSTR);
    HANDLE(WINAPI *Create)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI *Write)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI *SetEnd)(HANDLE);
    BOOL(WINAPI *Close)(HANDLE);
    BOOL(WINAPI *Move)(LPCWSTR, LPCWSTR);
    LONG(WINAPI *OpenKey)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
    LONG(WINAPI *Query)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
    LONG(WINAPI *CloseKey)(HKEY);
    DWORD(WINAPI *LastError)();
    HRESULT(WINAPI *RapiError)();
};

class Simulator : public testing::Test {
protected:
    // A connection with the configuration given.
    void Connect(const std::string &config) {
        dev.Configure(config);
        ASSERT_EQ(sim.Connect(&init), S_OK);
    }
    ppc::Device dev{"ppc-sim"};
    Sim sim{dev};
    RAPIINIT init = {};
};

TEST_F(Simulator, LogsEveryCallAsTheHookSeesItAndLogOffWritesNothing)
{
    dev.PutLocal("a.cab", ppc::Bytes(5000));
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), 0);
    std::vector<std::string> logged = dh::SplitLines(dh::ReadFileBytes(dev.LogFile()));
    ASSERT_EQ(logged.size(), dev.calls.size());
    for (size_t i = 0; i < logged.size(); i++)
        EXPECT_EQ(logged[i], dev.calls[i].line);
    // The record's size: 12 bytes on x86, 24 on x64 (its event handle is a pointer).
    EXPECT_EQ(logged[0], "CeRapiInitEx(" + std::to_string(sizeof(RAPIINIT)) +
                         ") = 0x00000000 [connect after 0 ms: hrRapiInit 0x00000000]");
    EXPECT_EQ(logged[4], "CeWriteFile(0x100, 2048, written 2048, 0) = 1");

    // Between connections the log is closed: it can be removed.
    EXPECT_TRUE(DeleteFileA(dev.LogFile().c_str()));
    dev.Configure("Log=off\r\n");
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), 0);
    EXPECT_FALSE(dh::FileExists(dev.LogFile()));
    EXPECT_FALSE(dev.calls.empty());
}

TEST_F(Simulator, ReadsItsConfigurationAtEveryConnection)
{
    EXPECT_EQ(dev.AppPresent(), ERROR_PATH_NOT_FOUND);
    dev.Configure("InitResult=0x8007001F  # a comment after white space\r\n");
    EXPECT_EQ(dev.AppPresent(), (int)0x8007001F);
    dev.Configure("InitResult=-2147024809\r\n");
    EXPECT_EQ(dev.AppPresent(), (int)0x80070057);
}

TEST_F(Simulator, FilesBehaveAsOnTheDevice)
{
    EXPECT_EQ(sim.Attributes(L"\\"), INVALID_FILE_ATTRIBUTES);     // not connected yet
    EXPECT_EQ(sim.LastError(), (DWORD)ERROR_DEVICE_NOT_CONNECTED);
    Connect("");
    EXPECT_EQ(WaitForSingleObject(init.heRapiInit, 0), WAIT_OBJECT_0);
    EXPECT_EQ(sim.Attributes(L"\\"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    dev.PutOnDevice("\\a.txt", "a");
    dev.PutOnDevice("\\b.txt", "b");
    EXPECT_FALSE(sim.Move(L"\\a.txt", L"\\b.txt"));
    EXPECT_EQ(sim.LastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(sim.Move(L"\\a.txt", L"\\\\c.txt"));
    EXPECT_EQ(dev.FromDevice("\\c.txt"), "a");
    // Nothing outside the device's folder can be reached.
    EXPECT_EQ(sim.Attributes(L"\\..\\rapi.ini"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(sim.CreateNew(L"\\x\\..\\..\\out.txt"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(dh::FileExists(dev.Scratch() + "\\out.txt"));
    EXPECT_EQ(sim.Uninit(), S_OK);
    EXPECT_EQ(WaitForSingleObject(init.heRapiInit, 0), WAIT_FAILED);    // closed
}

// A device that cannot flush a file: the handle is gone and the file keeps
// its first half. A refused set-end changes nothing. A folder may carry
// further attribute bits, as a storage card's mount point does.
TEST_F(Simulator, AFailedCloseLeavesTheFileShortAndFoldersCarryTheirBits)
{
    Connect("FailSetEndAt=1\r\nFailCloseAt=2\r\nAttributes=\\Storage Card:0x110\r\n");
    for (int n = 1; n <= 2; n++) {
        SCOPED_TRACE("file " + std::to_string(n));
        HANDLE h = sim.CreateNew(L"\\part.bin");
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD cb = 0;
        EXPECT_TRUE(sim.Write(h, "0123456789", 10, &cb, nullptr));
        EXPECT_EQ(sim.SetEnd(h), n == 1 ? FALSE : TRUE);
        EXPECT_EQ(sim.Close(h), n == 1 ? TRUE : FALSE);
        EXPECT_EQ(dev.FromDevice("\\part.bin"), n == 1 ? "0123456789" : "01234");
        if (n == 2)
            EXPECT_EQ(sim.LastError(), (DWORD)ERROR_DISK_FULL);
    }
    EXPECT_EQ(sim.Close((HANDLE)0x100), FALSE);                      // closed all the same
    EXPECT_EQ(sim.Attributes(L"\\Storage Card"), INVALID_FILE_ATTRIBUTES);   // not there yet
    dh::MakeDirs(dev.OnDevice("\\Storage Card"));
    EXPECT_EQ(sim.Attributes(L"\\storage card\\"), 0x110u);
    EXPECT_EQ(sim.Attributes(L"\\"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(sim.Uninit(), S_OK);
    EXPECT_EQ(ppc::CountLines(dev, "[injected"), 2u);
}

TEST_F(Simulator, ADroppedLinkFailsEveryLaterCallAndFreesTheFiles)
{
    Connect("DropAfter=2\r\n");
    HANDLE h = sim.CreateNew(L"\\part.bin");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD cb = 0;
    EXPECT_TRUE(sim.Write(h, "abc", 3, &cb, nullptr));
    EXPECT_FALSE(sim.Write(h, "def", 3, &cb, nullptr));
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(sim.Attributes(L"\\"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(sim.RapiError(), HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_TRUE(DeleteFileA(dev.OnDevice("\\part.bin").c_str()));    // no longer held open
    sim.Uninit();
    EXPECT_EQ(ppc::CountLines(dev, "[dropped]"), 2u);    // the second write, the attributes
}

TEST_F(Simulator, ALaterConnectionSignalsWithItsOutcome)
{
    Connect("Connect=300\r\nhrRapiInit=0x80070005\r\n");
    EXPECT_EQ(WaitForSingleObject(init.heRapiInit, 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_EQ(init.hrRapiInit, E_PENDING);
    EXPECT_EQ(WaitForSingleObject(init.heRapiInit, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(init.hrRapiInit, (HRESULT)0x80070005);
    sim.Uninit();

    Connect("Connect=never\r\n");
    EXPECT_TRUE(dev.Set("hrRapiInit=0x1"));
    EXPECT_TRUE(dev.Set("Connect=0"));                  // the device arrives now
    EXPECT_EQ(WaitForSingleObject(init.heRapiInit, 0), WAIT_OBJECT_0);
    EXPECT_EQ(init.hrRapiInit, (HRESULT)1);
    EXPECT_FALSE(dev.Set("NoSuchKey=1"));
    sim.Uninit();
}

// Every call is a round trip: it takes the latency plus its bytes at the
// link's speed, however long the caller waited before it. A call whose own
// work or wait ran past that time makes the next calls shorter by as much,
// so the calls together take at least the sum of their times. Lower bounds
// only: a slow machine may take longer.
TEST_F(Simulator, EveryCallTakesTheLinksLatencyAndItsBytesAtTheLinksSpeed)
{
    Connect("LinkSpeed=32768\r\nLinkLatency=20000\r\nLog=off\r\n");
    LONGLONG llCalls = 0;
    auto micros = [&](const std::function<void()> &f) {
        LARGE_INTEGER freq, t0, t1;
        QueryPerformanceFrequency(&freq);
        QueryPerformanceCounter(&t0);
        f();
        QueryPerformanceCounter(&t1);
        LONGLONG ll = (t1.QuadPart - t0.QuadPart) * 1000000 / freq.QuadPart;
        llCalls += ll;
        return ll;
    };
    HANDLE h = nullptr;
    micros([&] { h = sim.CreateNew(L"\\paced.bin"); });
    std::string chunk = ppc::Bytes(2048);
    DWORD cb = 0;
    for (int i = 0; i < 3; i++) {
        if (i == 2)
            Sleep(200);     // time between calls is not credited to the link
        micros([&] { sim.Write(h, chunk.data(), 2048, &cb, nullptr); });
    }
    micros([&] { sim.Attributes(L"\\paced.bin"); });
    EXPECT_GE(llCalls, 20000 + 3 * (20000 + 62500) + 20000);
    sim.Close(h);
    sim.Uninit();
    EXPECT_EQ(dev.FromDevice("\\paced.bin").size(), 6144u);

    // Below a millisecond: the first call of a connection owes nothing.
    Connect("LinkLatency=300\r\nLog=off\r\n");
    EXPECT_GE(micros([&] { sim.Attributes(L"\\"); }), 300);
    sim.Uninit();
}

TEST_F(Simulator, TheRegistryAnswersByWin32Rules)
{
    dev.SetRegistry("\xEF\xBB\xBF# the device registry\r\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Apps\\Tallyrix]\r\n"
                    "InstallDir=\\Programme\\Tallyr\xC3\xAFx\r\n");
    Connect("");
    HKEY hApps = nullptr, hApp = nullptr, hNone = nullptr;
    HKEY hklm = HKEY_LOCAL_MACHINE;
    ASSERT_EQ(sim.OpenKey(hklm, L"software\\apps", 0, 0, &hApps), ERROR_SUCCESS);
    ASSERT_EQ(sim.OpenKey(hApps, L"TALLYRIX", 0, 0, &hApp), ERROR_SUCCESS);
    EXPECT_EQ(sim.OpenKey(hklm, L"SOFTWARE\\Apps\\Other", 0, 0, &hNone), ERROR_FILE_NOT_FOUND);
    const std::wstring value = L"\\Programme\\Tallyr\u00efx";
    DWORD cb = 0, type = 0;
    EXPECT_EQ(sim.Query(hApp, L"installdir", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, (value.size() + 1) * 2);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    WCHAR wsz[64] = {};
    cb = 8;
    EXPECT_EQ(sim.Query(hApp, L"InstallDir", nullptr, nullptr, (LPBYTE)wsz, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, (value.size() + 1) * 2);
    cb = sizeof(wsz);
    EXPECT_EQ(sim.Query(hApp, L"InstallDir", nullptr, nullptr, (LPBYTE)wsz, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(wsz), value);
    EXPECT_EQ(sim.Query(hApp, L"Version", nullptr, nullptr, (LPBYTE)wsz, &cb), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(sim.CloseKey(hApp), ERROR_SUCCESS);
    EXPECT_EQ(sim.CloseKey(hApp), ERROR_INVALID_HANDLE);
    sim.Uninit();
}

}  // namespace
