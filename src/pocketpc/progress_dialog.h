// The modeless progress dialog of the Pocket PC exports: a title, a bar,
// two status lines and Cancel. It has no message loop of its own; the
// export serves it through PumpMessages between its steps.
#pragma once
#include <windows.h>

class CProgressDlg {
public:
    HWND m_hWnd;            // none until created, when creation failed, and once
                            // destroyed (its owner may destroy it in PumpMessages)
    BOOL m_bCancel;         // set once the user chose Cancel; never cleared
    int  m_nRange;          // upper bound of the bar (the lower is 0)
    char m_szTitle[100];    // terminated, zero-filled after the terminator
    HWND m_hWndOwner;
    // The host is going: the dialog was destroyed by other than Destroy (with
    // its owner, say), or the pump took the thread's quit message. Either
    // counts as Cancel, since nobody can press it any more.
    BOOL m_bClosed;
    BOOL m_bDestroying;     // in Destroy: the window's end is the dialog's own
    BOOL m_bQuit;           // a quit message taken, posted again by Destroy
    int  m_nExitCode;       // ... with this exit code

    CProgressDlg *Create(HWND hWndOwner, int nRange, LPCSTR pszTitle);
    // Destroys the dialog and posts again the quit message that the pump
    // took, so that the host's own message loop ends.
    void Destroy();
    void SetTitle(LPCSTR pszTitle);
    void SetStatus(LPCSTR pszLine1, LPCSTR pszLine2);
    void StepIt();
    void SetRange(int nRange);
    void SetPos(int nPos);

    // Updates the lines, steps the bar, lets every queued message of the
    // thread through and returns m_bCancel. Never waits. A quit message
    // ends the pumping and is kept for Destroy.
    static BOOL PumpMessages(CProgressDlg *pDlg, LPCSTR pszLine1, LPCSTR pszLine2,
                             BOOL bStep);

    static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
    BOOL OnMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void OnInitDialog(HWND hDlg);

private:
    void _StoreTitle(LPCSTR pszTitle);
    void _Close();
};
