#include <string.h>
#include "core/module.h"
#include <commctrl.h>       // the progress bar's messages only; nothing is linked
#include "core/text.h"
#include "core/trace.h"
#include "core/unattended.h"
#include "pocketpc/progress_dialog.h"
#include "resource.h"

// A title that does not fit is cut to the field, less its terminator.
void CProgressDlg::_StoreTitle(LPCSTR pszTitle)
{
    size_t cch = _TextLen(pszTitle, sizeof(m_szTitle) - 1);
    memset(m_szTitle, 0, sizeof(m_szTitle));
    memcpy(m_szTitle, pszTitle, cch);
}

CProgressDlg *CProgressDlg::Create(HWND hWndOwner, int nRange, LPCSTR pszTitle)
{
    m_nRange = nRange;
    m_bCancel = FALSE;
    m_hWndOwner = hWndOwner;
    m_bClosed = m_bDestroying = m_bQuit = FALSE;
    m_nExitCode = 0;
    _StoreTitle(pszTitle ? pszTitle : "Progress");
    m_hWnd = NULL;      // none while the dialog is being created
    // Unattended, the object serves its caller as ever, with no window: the
    // pump still lets the thread's messages through and sees a quit.
    if (_Unattended()) {
        _Trace(1, "Unattended: progress dialog not shown: %s\n", m_szTitle);
        return this;
    }
    m_hWnd = CreateDialogParamA(ghModule, MAKEINTRESOURCEA(IDD_PROGRESS), hWndOwner,
                                DialogProc, (LPARAM)this);
    return this;
}

void CProgressDlg::Destroy()
{
    m_bDestroying = TRUE;
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    if (m_bQuit)
        PostQuitMessage(m_nExitCode);
    m_bQuit = FALSE;
}

void CProgressDlg::_Close()
{
    m_bClosed = TRUE;
    m_bCancel = TRUE;
}

void CProgressDlg::SetTitle(LPCSTR pszTitle)
{
    if (pszTitle)
        _StoreTitle(pszTitle);
    SetWindowTextA(m_hWnd, m_szTitle);
}

// A line given the text it already shows is left alone: setting it again
// would only repaint it, which takes milliseconds with a visual style.
static void _SetLine(HWND hDlg, int nId, LPCSTR pszText)
{
    HWND hLine = hDlg ? GetDlgItem(hDlg, nId) : NULL;
    if (!hLine)
        return;
    char szShown[MAX_PATH];
    int cch = GetWindowTextA(hLine, szShown, sizeof(szShown));
    if (cch < (int)sizeof(szShown) - 1 && strcmp(szShown, pszText) == 0)
        return;
    SetWindowTextA(hLine, pszText);
}

void CProgressDlg::SetStatus(LPCSTR pszLine1, LPCSTR pszLine2)
{
    if (pszLine1)
        _SetLine(m_hWnd, IDC_STATUS1, pszLine1);
    if (pszLine2)
        _SetLine(m_hWnd, IDC_STATUS2, pszLine2);
}

// The bar's own step of 1 (a step past its upper bound starts it over).
void CProgressDlg::StepIt()
{
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS, PBM_STEPIT, 0, 0);
}

void CProgressDlg::SetRange(int nRange)
{
    m_nRange = nRange;
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS, PBM_SETRANGE32, 0, nRange);
}

// Puts the bar where it is to stand: a caller that brings the dialog up to
// date now and then moves it by several steps at once.
void CProgressDlg::SetPos(int nPos)
{
    SendDlgItemMessageA(m_hWnd, IDC_PROGRESS, PBM_SETPOS, nPos, 0);
}

BOOL CProgressDlg::PumpMessages(CProgressDlg *pDlg, LPCSTR pszLine1, LPCSTR pszLine2,
                                BOOL bStep)
{
    if (pszLine1 || pszLine2)
        pDlg->SetStatus(pszLine1, pszLine2);
    if (bStep)
        pDlg->StepIt();
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            _Trace(1, "the quit message (exit code %d) came in: taken as Cancel\n",
                   (int)msg.wParam);
            pDlg->m_bQuit = TRUE;
            pDlg->m_nExitCode = (int)msg.wParam;
            pDlg->_Close();
            break;
        }
        if (pDlg->m_hWnd && IsDialogMessageA(pDlg->m_hWnd, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return pDlg->m_bCancel;
}

INT_PTR CALLBACK CProgressDlg::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG)
        SetWindowLongPtrA(hDlg, GWLP_USERDATA, lParam);
    CProgressDlg *pDlg = (CProgressDlg *)GetWindowLongPtrA(hDlg, GWLP_USERDATA);
    // Messages before WM_INITDIALOG find no object: default handling.
    return pDlg ? pDlg->OnMessage(hDlg, uMsg, wParam, lParam) : FALSE;
}

BOOL CProgressDlg::OnMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    if (uMsg == WM_INITDIALOG) {
        OnInitDialog(hDlg);
        return TRUE;        // focus to the first tab stop, Cancel
    }
    if (uMsg == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
        m_bCancel = TRUE;   // the export decides; the dialog stays open
    // Destroyed, by Destroy or with its owner (a host window may destroy
    // itself inside PumpMessages): the handle is never used again. Gone by
    // other than Destroy, it can never be cancelled: that is Cancel.
    if (uMsg == WM_NCDESTROY) {
        m_hWnd = NULL;
        if (!m_bDestroying) {
            _Trace(1, "the progress dialog was destroyed under the call: taken as Cancel\n");
            _Close();
        }
    }
    return FALSE;
}

void CProgressDlg::OnInitDialog(HWND hDlg)
{
    SetWindowTextA(hDlg, m_szTitle);
    SendDlgItemMessageA(hDlg, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    SendDlgItemMessageA(hDlg, IDC_PROGRESS, PBM_SETRANGE32, 0, m_nRange);
    SendDlgItemMessageA(hDlg, IDC_PROGRESS, PBM_SETSTEP, 1, 0);
}
