; The installation steps of Tallyrix.nsi (ANSI), TallyrixUnicode.nsi
; (Unicode) and Tallyrix64.nsi (64-bit). The one difference between them is
; how a text reaches Dockhand, and it follows from the installer's kind:
;   ${TEXT}  the System plug-in's type for an 8-bit text: "t" in an ANSI
;            installer, "m" (converted through the ANSI code page) in a
;            Unicode one; for the texts of the exports without a twin and
;            for every text result.
;   ${W}     "W" in a Unicode installer, which calls the Unicode twins
;            SetLocalPathW, InstallFileW and PPCInstallFileW, and "" in an
;            ANSI one, which calls SetLocalPath, InstallFile and
;            PPCInstallFile;
;   ${WTEXT} their texts: "w" (16-bit, as the installer holds them) in a
;            Unicode installer, so that a path under any user's profile
;            reaches Dockhand as it is, and "t" in an ANSI one.
; "p 0" passes a missing text: "p" is as wide as a pointer in a 32-bit and
; in a 64-bit installer, where "i" is always 32 bits (the numbers: bStart,
; nPriority, bRetry, results). Every export uses the standard calling
; convention, which is what System::Call expects (64-bit Windows has only
; the one).
;
; Silent (/S), the installer turns Dockhand's unattended mode on: no box
; and no progress dialog, and a Pocket PC that is not in the cradle is
; waited for DEVICE_WAIT seconds, then left out.
;
; The Palm part and the Pocket PC part stand alone: each ends done,
; skipped with a line that says why, or failed. The Palm part is skipped
; without Palm Desktop and without a HotSync user (a setup run as another
; account, such as SYSTEM by a deployment tool, sees none). The Pocket PC
; part is skipped without the Remote API and when no device is connected:
; every result that means that the device is not there or that the user
; chose not to connect it (1201, 1223, E_FAIL or another negative value
; from the connection). Attended, the user is told once, in a box of the
; installer's, how to copy it later. A failed step stops the installation
; with a message; HotSync Manager, when it was stopped, is started again
; first. Each line also goes to $INSTDIR\Tallyrix.log, for a run that
; nobody watched.
;
; The uninstaller removes the conduit, and starts HotSync Manager again
; when it ran before (UnInstallConduit stops it). Where Dockhand.dll cannot
; be loaded it says so and removes the rest: the conduit stays as it is.
; Dockhand.dll is unloaded before the installer and the uninstaller end,
; so that their plug-in folder, where it was unpacked, can be deleted.
;
; The defaults fit the release package: the DLL in ..\..\bin (Tallyrix64.nsi:
; ..\..\bin\x64), the sample payload beside this script.

!ifndef DOCKHAND_DLL
  !define DOCKHAND_DLL "..\..\bin\Dockhand.dll"
!endif
!ifndef PAYLOAD
  !define PAYLOAD "payload"
!endif
!ifndef DEVICE_WAIT
  !define DEVICE_WAIT 60
!endif

!ifdef NSIS_UNICODE
  !define TEXT m
  !define W W
  !define WTEXT w
!else
  !define TEXT t
  !define W ""
  !define WTEXT t
!endif

!define CREATOR "TLRX"
!define DH "$PLUGINSDIR\Dockhand.dll"

Name "Tallyrix"
OutFile "${OUTFILE}"
; The handheld files stay on the PC: the user's next HotSync takes them.
InstallDir "$LOCALAPPDATA\Tallyrix"
RequestExecutionLevel user
ShowInstDetails show
Page instfiles
; The uninstaller asks first; a Cancel there ends it in un.onUserAbort.
UninstPage uninstConfirm
UninstPage instfiles

Var Result
Var User
Var PalmDone
Var HotSyncMessage
Var HotSyncStopped

; Unpacks Dockhand.dll (and the private Conduit Manager) into the plug-in
; folder and tells Dockhand where it is; silent, in the unattended mode.
!macro LoadDockhand
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=Dockhand.dll" "${DOCKHAND_DLL}"
!ifdef DOCKHAND_HELPER
  ; The x64 DLL's 32-bit helper, found beside the DLL.
  File "/oname=Dockhand32.exe" "${DOCKHAND_HELPER}"
!endif
!ifdef PRIVATE_CONDMGR
  ; The setup program's own copy of the Conduit Manager: Dockhand uses it to
  ; find Palm Desktop when the system cannot find CondMgr.dll by name.
  File "/oname=CondMgr.dll" "${PRIVATE_CONDMGR}"
!endif
  System::Call '${DH}::SetLocalPath${W}(${WTEXT} "$PLUGINSDIR\") i .r0'
  IfSilent 0 +2
    System::Call '${DH}::SetUnattended(i ${DEVICE_WAIT}) i .r0'
  ; The plug-in folder must not stay the current folder: it could not be
  ; deleted at the end.
  SetOutPath "$TEMP"
!macroend

; The System plug-in loads Dockhand.dll at every call and never frees it;
; Windows cannot delete a loaded DLL, so it is freed as often as it was
; loaded before the plug-in folder is deleted.
!macro FreeDockhand
  StrCpy $1 0
  System::Call 'kernel32::GetModuleHandle(t "${DH}") p .r0'
  StrCmp $0 0 +4
    System::Call 'kernel32::FreeLibrary(p r0)'
    IntOp $1 $1 + 1
    IntCmp $1 1000 0 -4
!macroend

Function .onInit
  !insertmacro LoadDockhand
  ; Nobody reads a message during a silent installation.
  IfSilent +2
    StrCpy $HotSyncMessage "HotSync Manager will be closed for the installation."
FunctionEnd

Function .onInstSuccess
  !insertmacro FreeDockhand
FunctionEnd

Function .onInstFailed
  !insertmacro FreeDockhand
FunctionEnd

Function .onUserAbort
  !insertmacro FreeDockhand
FunctionEnd

Function un.onInit
  !insertmacro LoadDockhand
FunctionEnd

Function un.onUninstSuccess
  !insertmacro FreeDockhand
FunctionEnd

Function un.onUninstFailed
  !insertmacro FreeDockhand
FunctionEnd

; Cancelling the uninstaller's confirmation ends it before un.onUninstSuccess.
Function un.onUserAbort
  !insertmacro FreeDockhand
FunctionEnd

; A line for the details and for $INSTDIR\Tallyrix.log.
Function Note
  Exch $R9
  Push $R8
  DetailPrint "$R9"
  FileOpen $R8 "$INSTDIR\Tallyrix.log" a
  FileSeek $R8 0 END
  FileWrite $R8 "$R9$\r$\n"
  FileClose $R8
  Pop $R8
  Pop $R9
FunctionEnd
!macro Note TEXT
  Push "${TEXT}"
  Call Note
!macroend

; After a failure: HotSync Manager runs again when the installer stopped it.
Function RestartHotSync
  StrCmp $HotSyncStopped "1" 0 +4
    System::Call '${DH}::StartHotSync(${TEXT} "", i 1, p 0, p 0, p 0) i .r0'
    StrCpy $HotSyncStopped ""
    DetailPrint "Start HotSync Manager again: $0"
FunctionEnd

; Stops the installation with a message when $Result is not the expected value.
!macro Check EXPECTED WHAT
  !insertmacro Note "${WHAT}: $Result"
  StrCmp $Result "${EXPECTED}" +6
    !insertmacro Note "${WHAT} failed ($Result)."
    Call RestartHotSync
    MessageBox MB_OK|MB_ICONSTOP "${WHAT} failed ($Result)." /SD IDOK
    Abort
!macroend

; First, so that whatever happens later can be undone.
Section "-Uninstaller"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
SectionEnd

Section "Palm OS handheld"
  SetOutPath "$INSTDIR\Palm"
  File "${PAYLOAD}\Tallyrix.prc"
  File "${PAYLOAD}\TallyrixDB.pdb"

  ; Without Palm Desktop the Palm part is left out, and the setup goes on.
  System::Call '${DH}::GetCorePath(${TEXT} "") ${TEXT} .r0'
  StrCmp $0 "" 0 palm_found
!ifdef PALM_UNREACHABLE
    !insertmacro Note "${PALM_UNREACHABLE}"
!else
    !insertmacro Note "Palm Desktop was not found: Tallyrix is not installed for a Palm OS handheld."
!endif
    Goto palm_done
  palm_found:
  !insertmacro Note "Palm Desktop: $0"

  ; The first HotSync user gets the application. A setup run as another
  ; account (SYSTEM, by a deployment tool) sees no HotSync user: the Palm
  ; part is skipped before anything is changed.
  System::Call '${DH}::GetUserList(${TEXT} "") ${TEXT} .r0'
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
  StrCmp $User "" 0 user_found
    !insertmacro Note "There is no HotSync user on this PC: Tallyrix is not installed for a Palm OS handheld. Run the setup as the user who synchronises the handheld."
    Goto palm_done
  user_found:
  !insertmacro Note "HotSync user: $User"

  ; Stop HotSync Manager while the conduit is registered (0: it was not running).
  StrCmp $HotSyncMessage "" 0 +3
    System::Call '${DH}::StartHotSync(${TEXT} "", i 0, p 0, p 0, p 0) i .s'
    Goto +2
    System::Call '${DH}::StartHotSync(${TEXT} "", i 0, ${TEXT} "Tallyrix", ${TEXT} "$HotSyncMessage", p 0) i .s'
  Pop $Result
  !insertmacro Note "Stop HotSync Manager: $Result"
  StrCpy $HotSyncStopped $Result

  System::Call '${DH}::InstallConduit(${TEXT} "", ${TEXT} "${CREATOR}", ${TEXT} "Tallyrix", ${TEXT} "Tallyrix", ${TEXT} "TallyrixCond.dll", p 0, ${TEXT} "Tallyrix Ledger", i 2) i .s'
  Pop $Result
  !insertmacro Check 0 "Register the conduit"

  System::Call '${DH}::InstallCondRegStr(${TEXT} "", ${TEXT} "${CREATOR}", ${TEXT} "Server", ${TEXT} "ledger.local") i .s'
  Pop $Result
  !insertmacro Check 0 "Store the conduit setting"

  System::Call '${DH}::InstallFile${W}(${WTEXT} "", ${WTEXT} "$User", ${WTEXT} "$INSTDIR\Palm\Tallyrix*.p*") i .s'
  Pop $Result
  !insertmacro Check 0 "Queue the files for the next HotSync"

  System::Call '${DH}::StartHotSync(${TEXT} "", i 1, p 0, p 0, p 0) i .s'
  Pop $Result
  StrCpy $HotSyncStopped ""
  !insertmacro Check 1 "Start HotSync Manager"
  StrCpy $PalmDone "1"
  palm_done:
SectionEnd

Section "Pocket PC"
  SetOutPath "$INSTDIR\Pocket PC"
  File "${PAYLOAD}\Tallyrix.cab"
  File "${PAYLOAD}\Readme.txt"

  ; Without the Remote API (ActiveSync) there is no way to the Pocket PC.
  IfFileExists "$SYSDIR\rapi.dll" +4
    !insertmacro Note "The Remote API (ActiveSync) was not found: Tallyrix is not copied to a Pocket PC."
    Goto ppc_done

  ; No device: 1201 (silent: none came within DEVICE_WAIT seconds), 1223
  ; (the user cancelled), E_FAIL or another negative value (no connection).
  System::Call '${DH}::PPCAppPresent() i .s'
  Pop $Result
  !insertmacro Note "Tallyrix already on the Pocket PC: $Result (0 = yes, 3 = no)"
  StrCmp $Result 1201 ppc_skip
  StrCmp $Result 1223 ppc_skip
  IntCmp $Result 0 0 ppc_skip

  ; The device was just there: 1201 or 1223 now also mean that it went or
  ; that the user cancelled.
  System::Call '${DH}::PPCInstallFile${W}(${WTEXT} "$INSTDIR\Pocket PC\*.*", ${WTEXT} "\Program Files\Tallyrix", i 1) i .s'
  Pop $Result
  StrCmp $Result 1201 ppc_skip
  StrCmp $Result 1223 ppc_skip
  !insertmacro Check 0 "Copy the files to the Pocket PC"
  StrCmp $PalmDone "1" 0 +3
    MessageBox MB_OK "Tallyrix is installed. It arrives on the Palm OS handheld at the next HotSync." /SD IDOK
    Goto +2
    MessageBox MB_OK "Tallyrix is installed on the Pocket PC." /SD IDOK
  Goto ppc_done
  ppc_skip:
    !insertmacro Note "No Pocket PC in the cradle: Tallyrix is not copied to a Pocket PC."
    MessageBox MB_OK|MB_ICONINFORMATION "Tallyrix was not copied to the Pocket PC: no device was connected.$\r$\n$\r$\nTo copy it later, connect the Pocket PC and run this setup again." /SD IDOK
  ppc_done:
SectionEnd

Section "Uninstall"
  ; UnInstallConduit stops HotSync Manager: it is started again when it ran.
  FindWindow $R0 "KittyHawk"
  ; 0 also when the conduit was never registered; -1 without Palm Desktop;
  ; "error" when Dockhand.dll could not be loaded.
  System::Call '${DH}::UnInstallConduit(${TEXT} "", ${TEXT} "${CREATOR}") i .s'
  Pop $Result
  DetailPrint "Remove the conduit: $Result"
  StrCmp $Result "error" 0 +2
    DetailPrint "Dockhand.dll could not be loaded: the conduit is left as it is."
  IntCmp $R0 0 +4
    System::Call '${DH}::StartHotSync(${TEXT} "", i 1, p 0, p 0, p 0) i .s'
    Pop $Result
    DetailPrint "Start HotSync Manager again: $Result"
  Delete "$INSTDIR\Palm\Tallyrix.prc"
  Delete "$INSTDIR\Palm\TallyrixDB.pdb"
  Delete "$INSTDIR\Pocket PC\Tallyrix.cab"
  Delete "$INSTDIR\Pocket PC\Readme.txt"
  Delete "$INSTDIR\Tallyrix.log"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR\Palm"
  RMDir "$INSTDIR\Pocket PC"
  RMDir "$INSTDIR"
SectionEnd
