; A 64-bit installer (NSIS's amd64-unicode target) for a handheld
; application that puts it on the user's Pocket PC, and on a Palm OS
; handheld where a Conduit Manager for 64-bit programs exists, through the
; x64 Dockhand.dll. The steps are in Tallyrix.nsh, shared with the 32-bit
; installers Tallyrix.nsi and TallyrixUnicode.nsi.
;
;   makensis [-DDOCKHAND_DLL=path\x64\Dockhand.dll] [-DPRIVATE_CONDMGR=path\CondMgr.dll]
;            [-DPAYLOAD=folder] [-DOUTFILE=Tallyrix64Setup.exe] Tallyrix64.nsi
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
; Palm Desktop's Conduit Manager exists for 32-bit programs only. On a PC
; the x64 DLL finds none: GetCorePath gives "" and the other Palm exports
; -1. This installer then leaves the Palm OS handheld to the 32-bit
; installer and goes on with the Pocket PC.

Target amd64-unicode
!define PALM_UNREACHABLE "No Conduit Manager for 64-bit programs: the 32-bit TallyrixSetup.exe installs Tallyrix for the Palm OS handheld."
!ifndef DOCKHAND_DLL
  !define DOCKHAND_DLL "..\..\bin\x64\Dockhand.dll"
!endif
!ifndef OUTFILE
  !define OUTFILE "Tallyrix64Setup.exe"
!endif
!include "Tallyrix.nsh"
