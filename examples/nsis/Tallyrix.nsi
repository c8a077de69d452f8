; An installer for a handheld application that puts it on the user's Palm OS
; handheld and Pocket PC through Dockhand.dll. Start from this script.
;
;   makensis -DDOCKHAND_DLL=path\Dockhand.dll -DPRIVATE_CONDMGR=path\CondMgr.dll
;            -DPAYLOAD=folder -DOUTFILE=TallyrixSetup.exe Tallyrix.nsi
;
; Dockhand takes 8-bit texts, so the installer is an ANSI one and the System
; plug-in's "t" type passes them. Every export uses the standard calling
; convention, which is what System::Call expects.

Unicode false
!ifndef DOCKHAND_DLL
  !define DOCKHAND_DLL "Dockhand.dll"
!endif
!ifndef PAYLOAD
  !define PAYLOAD "payload"
!endif
!ifndef OUTFILE
  !define OUTFILE "TallyrixSetup.exe"
!endif

!define CREATOR "TLRX"
!define DH "$PLUGINSDIR\Dockhand.dll"

Name "Tallyrix"
OutFile "${OUTFILE}"
RequestExecutionLevel user
ShowInstDetails show
Page instfiles

Var Result
Var User

Function .onInit
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=Dockhand.dll" "${DOCKHAND_DLL}"
!ifdef PRIVATE_CONDMGR
  ; The setup program's own copy of the Conduit Manager: Dockhand uses it to
  ; find Palm Desktop when the system cannot find CondMgr.dll by name.
  File "/oname=CondMgr.dll" "${PRIVATE_CONDMGR}"
!endif
  File "/oname=Tallyrix.prc" "${PAYLOAD}\Tallyrix.prc"
  File "/oname=TallyrixDB.pdb" "${PAYLOAD}\TallyrixDB.pdb"
  CreateDirectory "$PLUGINSDIR\ppc"
  File "/oname=ppc\Tallyrix.cab" "${PAYLOAD}\Tallyrix.cab"
  File "/oname=ppc\Readme.txt" "${PAYLOAD}\Readme.txt"
  System::Call '${DH}::SetLocalPath(t "$PLUGINSDIR\") i .r0'
FunctionEnd

; Stops the installation with a message when $Result is not the expected value.
!macro Check EXPECTED WHAT
  DetailPrint "${WHAT}: $Result"
  StrCmp $Result "${EXPECTED}" +3
    MessageBox MB_OK|MB_ICONSTOP "${WHAT} failed ($Result)." /SD IDOK
    Abort
!macroend

Section "Palm OS handheld"
  System::Call '${DH}::GetCorePath(t "") t .r0'
  StrCmp $0 "" 0 +3
    MessageBox MB_OK|MB_ICONSTOP "Palm Desktop was not found." /SD IDOK
    Abort
  DetailPrint "Palm Desktop: $0"

  ; Stop HotSync Manager while the conduit is registered (0: it was not running).
  System::Call '${DH}::StartHotSync(t "", i 0, t "Tallyrix", t "HotSync Manager will be closed for the installation.", i 0) i .s'
  Pop $Result
  DetailPrint "Stop HotSync Manager: $Result"

  System::Call '${DH}::InstallConduit(t "", t "${CREATOR}", t "Tallyrix", t "Tallyrix", t "TallyrixCond.dll", i 0, t "Tallyrix Ledger", i 2) i .s'
  Pop $Result
  !insertmacro Check 0 "Register the conduit"

  System::Call '${DH}::InstallCondRegStr(t "", t "${CREATOR}", t "Server", t "ledger.local") i .s'
  Pop $Result
  !insertmacro Check 0 "Store the conduit setting"

  ; The first HotSync user gets the application.
  System::Call '${DH}::GetUserList(t "") t .r0'
  StrCpy $User $0
  StrCpy $1 0
  loop:
    StrCpy $2 $0 1 $1
    StrCmp $2 "" done
    StrCmp $2 "$\r" cut
    IntOp $1 $1 + 1
    Goto loop
  cut:
    StrCpy $User $0 $1
  done:
  StrCmp $User "" 0 +3
    MessageBox MB_OK|MB_ICONSTOP "There is no HotSync user on this PC." /SD IDOK
    Abort
  DetailPrint "HotSync user: $User"

  System::Call '${DH}::InstallFile(t "", t "$User", t "$PLUGINSDIR\Tallyrix*.p*") i .s'
  Pop $Result
  !insertmacro Check 0 "Queue the files for the next HotSync"

  System::Call '${DH}::StartHotSync(t "", i 1, i 0, i 0, i 0) i .s'
  Pop $Result
  !insertmacro Check 1 "Start HotSync Manager"
SectionEnd

Section "Pocket PC"
  System::Call '${DH}::PPCAppPresent() i .s'
  Pop $Result
  DetailPrint "Tallyrix already on the Pocket PC: $Result (0 = yes, 3 = no)"

  System::Call '${DH}::PPCInstallFile(t "$PLUGINSDIR\ppc\*.*", t "\Program Files\Tallyrix", i 1) i .s'
  Pop $Result
  !insertmacro Check 0 "Copy the files to the Pocket PC"
  MessageBox MB_OK "Tallyrix is installed. It arrives on the Palm OS handheld at the next HotSync." /SD IDOK
SectionEnd
