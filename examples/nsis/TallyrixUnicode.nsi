; A Unicode installer for a handheld
; application that puts it on the user's Palm OS handheld and Pocket PC
; through Dockhand.dll. The steps are in Tallyrix.nsh, shared with the ANSI
; installer Tallyrix.nsi.
;
;   makensis [-DDOCKHAND_DLL=path\Dockhand.dll] [-DPRIVATE_CONDMGR=path\CondMgr.dll]
;            [-DPAYLOAD=folder] [-DOUTFILE=TallyrixUnicodeSetup.exe] TallyrixUnicode.nsi
;
; A Unicode installer unpacks its files under the user's profile ($PLUGINSDIR
; is in the user's TEMP folder), and a user's name need not fit the PC's ANSI
; code page ("Ирина" on a Western PC). So the paths go to the Unicode twins
; of three exports as 16-bit texts, the System plug-in's "w" type:
;   System::Call '...::SetLocalPathW(w "$PLUGINSDIR\") i .r0'
;   System::Call '...::InstallFileW(w "", w "$User", w "$INSTDIR\Palm\*.p*") i .r0'
;   System::Call '...::PPCInstallFileW(w "$INSTDIR\Pocket PC\*.*", w "\Program Files\Tallyrix", i 1) i .r0'
; The other exports take 8-bit texts: "m" hands one over, converted through
; the ANSI code page, and reads a text result back the same way ("t" would
; hand over a 16-bit text, which an export without a W twin reads as a
; one-letter one):
;   System::Call '...::GetCorePath(m "") m .r0'
; Tallyrix.nsh picks the types from the installer's kind.
;
; Debian's makensis 3.08 builds a Unicode installer from a script that says
; nothing; the line below says it all the same.
Unicode true
!ifndef OUTFILE
  !define OUTFILE "TallyrixUnicodeSetup.exe"
!endif
!include "Tallyrix.nsh"
