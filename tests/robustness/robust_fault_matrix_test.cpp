// The transfer under every fault, as one matrix: writes failing at the
// first, a middle and the last chunk, a file's end or close refused, the
// link dropped in mid-file, the temporary file, the device folder or the
// move refused, and Cancel at the first prompt, during a file and between
// files (over a link slower than a frame of the dialog, so that Cancel is
// seen at the next step). After each, every target holds its old contents
// or its whole new file, no transfer file is left, and the result is not 0
// unless every file is in place.
#include "device.h"

namespace {

const char kTemp[] = "\\Temp\\tempfile.tmp";
const char kAside[] = "\\Temp\\tempfile.old";
const int kCancelled = ERROR_CANCELLED;

enum Cancel { NO_CANCEL, AT_PROMPT, BETWEEN_FILES };

struct Fault {
    const char *name;
    const char *config;         // rapi.ini lines
    bool many;                  // *.cab (three files), else a.cab alone
    const char *folder;         // the device folder
    Cancel cancel;
    int result;                 // what the call returns
};

const Fault kFaults[] = {
    {"WriteAtTheFirstChunk", "FailWriteAt=1\r\n", false, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"WriteAtAMiddleChunk", "FailWriteAt=2\r\n", false, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"WriteAtTheLastChunk", "FailWriteAt=3\r\n", false, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"WriteInTheSecondFile", "FailWriteAt=5\r\n", true, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"ShortWriteAtTheLastChunk", "ShortWriteAt=3\r\n", false, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"SetEndRefused", "FailSetEndAt=1\r\n", false, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"CloseFailedInTheSecondFile", "FailCloseAt=2\r\n", true, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"LinkDroppedInMidFile", "DropAfter=4\r\n", false, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"TemporaryFileNotCreated", "FailCreate=tempfile.tmp\r\n", true, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"FolderNotCreated", "FailCreateDirectory=1\r\n", true, "\\New", NO_CANCEL, ppc::kEFail},
    {"MoveRefused", "FailMove=1\r\n", true, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"MoveIntoPlaceRefused", "FailMoveAt=3\r\n", false, "\\Temp", NO_CANCEL, ppc::kEFail},
    {"CancelAtTheFirstPrompt", "", true, "\\Temp", AT_PROMPT, ppc::kEFail},
    {"CancelDuringAFile", "LinkLatency=50000\r\nCancelAt=CeWriteFile:2\r\n", false, "\\Temp",
     NO_CANCEL, kCancelled},
    {"CancelBetweenFiles", "LinkLatency=50000\r\n", true, "\\Temp", BETWEEN_FILES, kCancelled},
};

class RobustFaultMatrix : public testing::TestWithParam<Fault> {
protected:
    ppc::Device dev{"robust-fault"};
    const std::vector<std::string> names = {"a.cab", "b.cab", "c.cab"};
    const std::vector<size_t> sizes = {5000, 5000, 100};

    std::string Old(size_t i) const { return i < 2 ? "old " + names[i] : ""; }
    std::string New(size_t i) const { return ppc::Bytes(sizes[i], (unsigned)i + 1); }
    std::string Target(const Fault &f, size_t i) const { return std::string(f.folder) + "\\" + names[i]; }

    void SetUp() override
    {
        for (size_t i = 0; i < names.size(); i++) {
            dev.PutLocal(names[i], New(i));
            if (i < 2)
                dev.PutOnDevice("\\Temp\\" + names[i], Old(i));
        }
    }
    // Posts Cancel to the progress dialog as the user's click would come.
    static void PostCancel(HWND hDlg) { PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0); }
    void Arm(const Fault &f);
    // The number of targets that hold their new file; fails for any other content.
    size_t CheckTargets(const Fault &f, bool bKeepsTransferFiles);
};

void RobustFaultMatrix::Arm(const Fault &f)
{
    dev.Configure(f.config);
    if (f.cancel == AT_PROMPT)
        dev.onDialog = PostCancel;
    if (f.cancel == BETWEEN_FILES)
        dev.onCall = [](const ppc::Call &c) {
            // The first file is in place once its temporary file is moved.
            if (c.line.find("CeMoveFile(\"\\Temp\\tempfile.tmp\"") == 0 &&
                c.line.find(") = 1") != std::string::npos)
                PostCancel(c.dialog.hwnd);
        };
}

size_t RobustFaultMatrix::CheckTargets(const Fault &f, bool bKeepsTransferFiles)
{
    size_t nNew = 0;
    for (size_t i = 0; i < (f.many ? names.size() : 1); i++) {
        bool bExists = false;
        std::string now = dev.FromDevice(Target(f, i), &bExists);
        bool bOld = std::string(f.folder) == "\\Temp" && i < 2;
        EXPECT_TRUE(now == New(i) || (bOld && now == Old(i)) || (!bOld && !bExists))
            << names[i] << " holds " << now.size() << " bytes of neither the old nor the new file";
        nNew += now == New(i);
    }
    if (!bKeepsTransferFiles) {
        EXPECT_FALSE(dh::FileExists(dev.OnDevice(kTemp)));
        EXPECT_FALSE(dh::FileExists(dev.OnDevice(kAside)));
    }
    return nNew;
}

TEST_P(RobustFaultMatrix, EachTargetHoldsItsOldOrItsWholeNewFile)
{
    const Fault &f = GetParam();
    Arm(f);
    int hr = dev.InstallFile(dev.Local(f.many ? "*.cab" : "a.cab").c_str(), f.folder);
    EXPECT_EQ(hr, f.result);
    // Over a dropped link nothing can be deleted any more: the transfer
    // file waits for the next call into that folder.
    bool bDropped = ppc::CountLines(dev, "[dropped]") > 0;
    size_t nNew = CheckTargets(f, bDropped);
    EXPECT_LT(nNew, f.many ? names.size() : 1u) << "a fault that changed nothing";
    if (f.cancel == AT_PROMPT)
        EXPECT_EQ(ppc::CountLines(dev, "CeRapiInitEx"), 0u);
    if (f.cancel == BETWEEN_FILES)
        EXPECT_EQ(nNew, 1u) << "the first file stays, the second is stopped";

    // The same call again without the fault puts everything in place.
    dev.Configure("");
    dev.onDialog = nullptr;
    dev.onCall = nullptr;
    EXPECT_EQ(dev.InstallFile(dev.Local(f.many ? "*.cab" : "a.cab").c_str(), f.folder), 0);
    EXPECT_EQ(CheckTargets(f, false), f.many ? names.size() : 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, RobustFaultMatrix, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
