; A 64-bit installer (NSIS's amd64-unicode target) for a handheld
; application that puts it on the user's Palm OS handheld and Pocket PC
; through the x64 Dockhand.dll. The steps are in Tallyrix.nsh, shared with
; the 32-bit installers Tallyrix.nsi and TallyrixUnicode.nsi.
;
;   makensis [-DDOCKHAND_DLL=path\x64\Dockhand.dll] [-DDOCKHAND_HELPER=path\x64\Dockhand32.exe]
;            [-DPRIVATE_CONDMGR=path\CondMgr.dll] [-DPAYLOAD=folder] [-DOUTFILE=Tallyrix64Setup.exe]
;            Tallyrix64.nsi
;
; A program loads DLLs of its own bitness only: a 64-bit installer carries
; the x64 Dockhand.dll (bin\x64 in the release package), which loads the
; 64-bit rapi.dll that ActiveSync and the Windows Mobile Device Center put
; into the 64-bit System32. As in any Unicode installer the paths go to the
; Unicode twins as "w" texts and the other texts are 8-bit ones ("m"); "p"
; passes what is as wide as a pointer ("p 0": a missing text), "i" the
; 32-bit numbers:
;   System::Call '...::PPCInstallFileW(w "$INSTDIR\Pocket PC\*.*", w "\Program Files\Tallyrix", i 1) i .r0'
;   System::Call '...::StartHotSync(m "", i 1, p 0, p 0, p 0) i .r0'
;
; Palm Desktop's Conduit Manager and install aide exist for 32-bit programs
; only: the x64 DLL has its 32-bit helper Dockhand32.exe, which must lie
; beside it (bin\x64 in the release package), load them. So the installer
; unpacks both files into the same folder.

Target amd64-unicode
!ifndef DOCKHAND_DLL
  !define DOCKHAND_DLL "..\..\bin\x64\Dockhand.dll"
!endif
!ifndef DOCKHAND_HELPER
  !define DOCKHAND_HELPER "..\..\bin\x64\Dockhand32.exe"
!endif
!ifndef OUTFILE
  !define OUTFILE "Tallyrix64Setup.exe"
!endif
!include "Tallyrix.nsh"
