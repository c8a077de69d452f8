; A Unicode installer (what NSIS 3 builds by default) for a handheld
; application that puts it on the user's Palm OS handheld and Pocket PC
; through Dockhand.dll. The steps are in Tallyrix.nsh, shared with the ANSI
; installer Tallyrix.nsi.
;
;   makensis [-DDOCKHAND_DLL=path\Dockhand.dll] [-DPRIVATE_CONDMGR=path\CondMgr.dll]
;            [-DPAYLOAD=folder] [-DOUTFILE=TallyrixUnicodeSetup.exe] TallyrixUnicode.nsi
;
; Dockhand takes 8-bit texts. In a Unicode installer the System plug-in's
; "t" type would hand over a 16-bit text, which Dockhand would read as a
; one-letter string. "m" hands over an 8-bit text, converted through the
; ANSI code page, and reads a text result back the same way:
;   System::Call '...::SetLocalPath(m "$PLUGINSDIR\") i .r0'
;   System::Call '...::GetCorePath(m "") m .r0'
; A name such as "Müller" arrives as the ANSI code page writes it; a
; character that the code page lacks cannot reach Dockhand.

Unicode true
!define TEXT m
!ifndef OUTFILE
  !define OUTFILE "TallyrixUnicodeSetup.exe"
!endif
!include "Tallyrix.nsh"
