; An ANSI installer for a handheld application that puts it on the user's
; Palm OS handheld and Pocket PC through Dockhand.dll. Start from this script
; (or from TallyrixUnicode.nsi for a Unicode installer); the steps are in
; Tallyrix.nsh, which both share.
;
;   makensis [-DDOCKHAND_DLL=path\Dockhand.dll] [-DPRIVATE_CONDMGR=path\CondMgr.dll]
;            [-DPAYLOAD=folder] [-DOUTFILE=TallyrixSetup.exe] Tallyrix.nsi
;
; Dockhand takes 8-bit texts. In an ANSI installer the System plug-in's "t"
; type is one: System::Call '...::SetLocalPath(t "$PLUGINSDIR\") i .r0'.
; An ANSI installer reaches only the paths that the PC's ANSI code page can
; write: for a user whose profile folder holds other characters, build the
; Unicode installer.

Unicode false
!ifndef OUTFILE
  !define OUTFILE "TallyrixSetup.exe"
!endif
!include "Tallyrix.nsh"
