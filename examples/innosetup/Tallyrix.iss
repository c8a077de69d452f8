; An Inno Setup 6 installer for a handheld application that puts it on the
; user's Palm OS handheld and Pocket PC through Dockhand.dll: the steps of
; the NSIS examples (examples\nsis\Tallyrix.nsh), in Pascal Script.
;
;   ISCC.exe [/DDockhandDll=path\Dockhand.dll] [/DPrivateCondMgr=path\CondMgr.dll]
;            [/DPayload=folder] [/DDeviceWait=seconds] [/Ofolder] [/FTallyrixSetup]
;            Tallyrix.iss
;
; Inno Setup's setups are 32-bit programs, on 32-bit and on 64-bit Windows
; alike, so this one carries the 32-bit Dockhand.dll (bin\Dockhand.dll in
; the release package); the x64 DLL would not load into it.
;
; Inno Setup 6 is Unicode only. [Code] declares each export with the Pascal
; Script type of its C type in include\Dockhand.h:
;   LPCWSTR  String      the texts of the Unicode twins SetLocalPathW,
;                        InstallFileW and PPCInstallFileW: a path under any
;                        user's profile ({tmp}, {app}) reaches Dockhand as it is;
;   LPCSTR   AnsiString  the 8-bit texts of the other exports, converted
;                        through the ANSI code page on the way in; an empty
;                        one ('') passes none (NULL);
;   LPSTR    PAnsiChar   a returned text (GetCorePath, GetUserList), copied
;                        into an AnsiString at once;
;   int      Integer     the numbers and the results: 32 bits and signed, so
;                        E_FAIL (0x80004005) arrives as -2147467259. No export
;                        takes or returns an unsigned number (Cardinal).
; Every export uses the standard calling convention: "stdcall".
; "@files:Dockhand.dll" unpacks the DLL from [Files] (dontcopy) into {tmp}
; as Setup starts and loads it from there; {tmp} then goes to SetLocalPathW,
; as the NSIS examples pass $PLUGINSDIR.
;
; Very silent (/VERYSILENT /SUPPRESSMSGBOXES), the setup and the uninstaller
; turn Dockhand's unattended mode on: no box and no progress dialog, and a
; Pocket PC that is not in the cradle is waited for DeviceWait seconds,
; then left out. Without /SUPPRESSMSGBOXES a failed step's box would wait
; for a click.
;
; The Palm part and the Pocket PC part stand alone: each ends done,
; skipped with a log line that says why, or failed, and the other is tried
; whatever it did. The Palm part is skipped without Palm Desktop and
; without a HotSync user (a setup run as another account, such as SYSTEM
; by a deployment tool, sees none). The Pocket PC part is skipped without
; the Remote API and when no device is connected: every result that means
; that the device is not there or that the user chose not to connect it
; (1201, 1223, E_FAIL or another negative value from the connection).
; Attended, the user is told once, in a box of the setup's, how to copy it
; later.
;
; A step that fails shows a message that names the call and its result,
; leaves the rest of its part undone (HotSync Manager, when it was stopped,
; is started again), and the setup ends with exit code 9.
;
; The uninstaller removes the conduit: Dockhand.dll (and the private
; CondMgr.dll) are installed into {app} for it. Its functions are imported
; with "delayload" and called inside try/except, so that an uninstall whose
; Dockhand.dll is missing or does not load logs a line, leaves the conduit
; as it is and removes the rest. It starts HotSync Manager again when it ran
; before (UnInstallConduit stops it), and releases the DLL with UnloadDLL
; before it deletes the files. The setup releases the copy in {tmp} at its
; end, so that {tmp} can be deleted.
;
; The defaults fit the release package: the DLL in ..\..\bin and the NSIS
; examples' sample payload in ..\nsis\payload.

#ifndef DockhandDll
  #define DockhandDll "..\..\bin\Dockhand.dll"
#endif
#ifndef Payload
  #define Payload "..\nsis\payload"
#endif
#ifndef DeviceWait
  #define DeviceWait "60"
#endif

[Setup]
AppName=Tallyrix
AppVersion=1.0
AppPublisher=Marrowby Digital
; The handheld files stay on the PC: the user's next HotSync takes them.
DefaultDirName={localappdata}\Tallyrix
PrivilegesRequired=lowest
DisableProgramGroupPage=yes
Uninstallable=yes
OutputDir=.
OutputBaseFilename=TallyrixSetup

[Files]
Source: "{#DockhandDll}"; DestName: "Dockhand.dll"; Flags: dontcopy
; The uninstaller's copy.
Source: "{#DockhandDll}"; DestDir: "{app}"; DestName: "Dockhand.dll"
#ifdef PrivateCondMgr
; The setup program's own copy of the Conduit Manager: Dockhand uses it to
; find Palm Desktop when the system cannot find CondMgr.dll by name.
Source: "{#PrivateCondMgr}"; DestName: "CondMgr.dll"; Flags: dontcopy
Source: "{#PrivateCondMgr}"; DestDir: "{app}"; DestName: "CondMgr.dll"
#endif
Source: "{#Payload}\Tallyrix.prc"; DestDir: "{app}\Palm"
Source: "{#Payload}\TallyrixDB.pdb"; DestDir: "{app}\Palm"
Source: "{#Payload}\Tallyrix.cab"; DestDir: "{app}\Pocket PC"
Source: "{#Payload}\Readme.txt"; DestDir: "{app}\Pocket PC"

[Code]
const
  Creator = 'TLRX';
  // Inno Setup's own exit codes are 0 to 8.
  ExitCodeStepFailed = 9;

// Palm Desktop
function GetCorePath(LocalPath: AnsiString): PAnsiChar;
  external 'GetCorePath@files:Dockhand.dll stdcall';
function GetUserList(LocalPath: AnsiString): PAnsiChar;
  external 'GetUserList@files:Dockhand.dll stdcall';
function InstallConduit(LocalPath, CreatorID, Title, Directory, FileName, Remote,
                        Name: AnsiString; Priority: Integer): Integer;
  external 'InstallConduit@files:Dockhand.dll stdcall';
function InstallFile(LocalPath, User, FileName: AnsiString): Integer;
  external 'InstallFile@files:Dockhand.dll stdcall';
function SetLocalPath(LocalPath: AnsiString): Integer;
  external 'SetLocalPath@files:Dockhand.dll stdcall';
function StartHotSync(LocalPath: AnsiString; Start: Integer;
                      AppName, Message, WindowClass: AnsiString): Integer;
  external 'StartHotSync@files:Dockhand.dll stdcall';
function InstallCondRegStr(LocalPath, CreatorID, RegValue, RegData: AnsiString): Integer;
  external 'InstallCondRegStr@files:Dockhand.dll stdcall';
// Pocket PC
function PPCAppPresent: Integer;
  external 'PPCAppPresent@files:Dockhand.dll stdcall';
function PPCInstallFile(LocalFile, CEPath: AnsiString; Retry: Integer): Integer;
  external 'PPCInstallFile@files:Dockhand.dll stdcall';
// The Unicode twins
function PPCInstallFileW(LocalFile, CEPath: String; Retry: Integer): Integer;
  external 'PPCInstallFileW@files:Dockhand.dll stdcall';
function InstallFileW(LocalPath, User, FileName: String): Integer;
  external 'InstallFileW@files:Dockhand.dll stdcall';
function SetLocalPathW(LocalPath: String): Integer;
  external 'SetLocalPathW@files:Dockhand.dll stdcall';
// The unattended mode
function SetUnattended(DeviceWaitSeconds: Integer): Integer;
  external 'SetUnattended@files:Dockhand.dll stdcall';
// The uninstaller's, from its copy in {app}: loaded at the first call, so
// that a missing DLL is an exception there and not the uninstall's end.
function UnInstallConduit(LocalPath, CreatorID: AnsiString): Integer;
  external 'UnInstallConduit@{app}\Dockhand.dll stdcall uninstallonly delayload';
function UninstallSetLocalPathW(LocalPath: String): Integer;
  external 'SetLocalPathW@{app}\Dockhand.dll stdcall uninstallonly delayload';
function UninstallSetUnattended(DeviceWaitSeconds: Integer): Integer;
  external 'SetUnattended@{app}\Dockhand.dll stdcall uninstallonly delayload';
function UninstallStartHotSync(LocalPath: AnsiString; Start: Integer;
                               AppName, Message, WindowClass: AnsiString): Integer;
  external 'StartHotSync@{app}\Dockhand.dll stdcall uninstallonly delayload';

const
  HotSyncClass = 'KittyHawk';
  // (A line of [Code] must not begin with "#": it would be a preprocessor line.)
  NoDeviceNotice = 'Tallyrix was not copied to the Pocket PC: no device was connected.' + #13#10#13#10 +
                   'To copy it later, connect the Pocket PC and run this setup again.';

var
  // What failed; '' while nothing has.
  Failure: String;
  // The uninstaller could not load {app}\Dockhand.dll.
  DockhandMissing: Boolean;

function InitializeSetup: Boolean;
begin
#ifdef PrivateCondMgr
  ExtractTemporaryFile('CondMgr.dll');
#endif
  SetLocalPathW(ExpandConstant('{tmp}\'));
  if WizardSilent then
    SetUnattended({#DeviceWait});
  Result := True;
end;

procedure DeinitializeSetup;
begin
  UnloadDLL(ExpandConstant('{tmp}\Dockhand.dll'));
end;

procedure Fail(Text: String);
begin
  Failure := Text;
  Log(Text);
  SuppressibleMsgBox(Text, mbCriticalError, MB_OK, IDOK);
end;

// Logs a step's result; False, after the message, when it is not Expected.
function Check(What, Call: String; R, Expected: Integer): Boolean;
begin
  Log(Format('%s: %s returned %d', [What, Call, R]));
  Result := R = Expected;
  if not Result then
    Fail(Format('%s failed: %s returned %d.', [What, Call, R]));
end;

// The first HotSync user, or '' when there is none.
function FirstHotSyncUser: AnsiString;
var
  Cut: Integer;
begin
  Result := GetUserList('');
  Cut := Pos(#13, Result);
  if Cut > 0 then
    Result := Copy(Result, 1, Cut - 1);
end;

// The steps while HotSync Manager is stopped.
function RegisterAndQueue(User: AnsiString): Boolean;
begin
  Result := Check('Register the conduit', 'InstallConduit',
                  InstallConduit('', Creator, 'Tallyrix', 'Tallyrix', 'TallyrixCond.dll', '',
                                 'Tallyrix Ledger', 2), 0) and
            Check('Store the conduit setting', 'InstallCondRegStr',
                  InstallCondRegStr('', Creator, 'Server', 'ledger.local'), 0) and
            Check('Queue the files for the next HotSync', 'InstallFileW',
                  InstallFileW('', User, ExpandConstant('{app}\Palm\Tallyrix*.p*')), 0);
end;

function InstallOnPalm: Boolean;
var
  CorePath, User: AnsiString;
  Stopped: Integer;
begin
  Result := True;
  // Without Palm Desktop the Palm part is left out, and the setup goes on.
  CorePath := GetCorePath('');
  if CorePath = '' then begin
    Log('Palm Desktop was not found: Tallyrix is not installed for a Palm OS handheld.');
    Exit;
  end;
  Log('Palm Desktop: ' + CorePath);
  // The first HotSync user gets the application. A setup run as another
  // account (SYSTEM, by a deployment tool) sees none: the part is skipped
  // before anything is changed.
  User := FirstHotSyncUser;
  if User = '' then begin
    Log('There is no HotSync user on this PC: Tallyrix is not installed for a Palm OS handheld. ' +
        'Run the setup as the user who synchronises the handheld.');
    Exit;
  end;
  Log('HotSync user: ' + User);

  // Stop HotSync Manager while the conduit is registered (0: it was not
  // running). Nobody reads a message during a silent installation.
  if WizardSilent then
    Stopped := StartHotSync('', 0, '', '', '')
  else
    Stopped := StartHotSync('', 0, 'Tallyrix', 'HotSync Manager will be closed for the installation.', '');
  Log(Format('Stop HotSync Manager: StartHotSync returned %d', [Stopped]));
  Result := RegisterAndQueue(User);
  if Result then
    Result := Check('Start HotSync Manager', 'StartHotSync', StartHotSync('', 1, '', '', ''), 1)
  else if Stopped = 1 then
    Log(Format('Start HotSync Manager again: StartHotSync returned %d', [StartHotSync('', 1, '', '', '')]));
end;

// Whether a result of PPCAppPresent or PPCInstallFile means that no device
// is connected: none came in time (1201), the user cancelled (1223), or
// there was no connection (E_FAIL, or CeRapiInitEx's own negative value).
function NoDevice(R: Integer): Boolean;
begin
  Result := (R = 1201) or (R = 1223) or (R < 0);
end;

procedure SkipPocketPC;
begin
  Log('No Pocket PC in the cradle: Tallyrix is not copied to a Pocket PC.');
  if not WizardSilent then
    MsgBox(NoDeviceNotice, mbInformation, MB_OK);
end;

function InstallOnPocketPC: Boolean;
var
  Present, Copied: Integer;
begin
  // Without the Remote API (ActiveSync) there is no way to the Pocket PC.
  Result := True;
  if not FileExists(ExpandConstant('{sys}\rapi.dll')) then begin
    Log('The Remote API (ActiveSync) was not found: Tallyrix is not copied to a Pocket PC.');
    Exit;
  end;
  Present := PPCAppPresent;
  Log(Format('Tallyrix already on the Pocket PC: PPCAppPresent returned %d (0 = yes, 3 = no)', [Present]));
  if NoDevice(Present) then begin
    SkipPocketPC;
    Exit;
  end;
  // The device was just there: 1201 or 1223 now mean that it went or that
  // the user cancelled; anything else is a failure.
  Copied := PPCInstallFileW(ExpandConstant('{app}\Pocket PC\*.*'), '\Program Files\Tallyrix', 1);
  if (Copied = 1201) or (Copied = 1223) then begin
    Log(Format('Copy the files to the Pocket PC: PPCInstallFileW returned %d', [Copied]));
    SkipPocketPC;
    Exit;
  end;
  Result := Check('Copy the files to the Pocket PC', 'PPCInstallFileW', Copied, 0);
end;

procedure CurStepChanged(CurStep: TSetupStep);
begin
  // The payload is in {app} by now: the Palm part queues it from there.
  // Each part is tried whatever the other did.
  if CurStep = ssPostInstall then begin
    InstallOnPalm;
    InstallOnPocketPC;
    if Failure = '' then
      Log('Tallyrix is installed. It arrives on the Palm OS handheld at the next HotSync.');
  end;
end;

function InitializeUninstall: Boolean;
begin
  try
    UninstallSetLocalPathW(ExpandConstant('{app}\'));
    if UninstallSilent then
      UninstallSetUnattended({#DeviceWait});
  except
    DockhandMissing := True;
    Log(ExpandConstant('{app}\Dockhand.dll could not be loaded (') + GetExceptionMessage +
        '): the conduit is left as it is, and the rest is removed.');
  end;
  Result := True;
end;

// Removes the conduit; HotSync Manager runs again afterwards when it ran
// before.
procedure RemoveConduit;
var
  HotSyncRan: Boolean;
begin
  HotSyncRan := FindWindowByClassName(HotSyncClass) <> 0;
  try
    // (A line of [Code] must not begin with "[": it would start a section.)
    Log(Format('Remove the conduit: UnInstallConduit returned %d', [UnInstallConduit('', Creator)]));
    if HotSyncRan then
      Log(Format('Start HotSync Manager again: StartHotSync returned %d', [UninstallStartHotSync('', 1, '', '', '')]));
  except
    Log('Remove the conduit: ' + GetExceptionMessage + '; the conduit is left as it is.');
  end;
end;

procedure CurUninstallStepChanged(CurUninstallStep: TUninstallStep);
begin
  // Before the files go: the DLL is released, so that it can be deleted.
  if CurUninstallStep = usUninstall then begin
    if not DockhandMissing then
      RemoveConduit;
    UnloadDLL(ExpandConstant('{app}\Dockhand.dll'));
  end;
end;

procedure CurPageChanged(CurPageID: Integer);
begin
  if CurPageID = wpFinished then
    if Failure <> '' then
      WizardForm.FinishedLabel.Caption := 'Tallyrix is not installed on the handheld. ' + Failure
    else
      WizardForm.FinishedLabel.Caption :=
        'Tallyrix is installed. It arrives on the Palm OS handheld at the next HotSync.';
end;

function GetCustomSetupExitCode: Integer;
begin
  if Failure <> '' then
    Result := ExitCodeStepFailed
  else
    Result := 0;
end;
