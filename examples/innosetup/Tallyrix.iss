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
; then left out. The Palm part and the Pocket PC part are independent: each
; is left out, with a log line that says why, where its side is absent (no
; Palm Desktop, no Remote API), and the other goes on. The uninstaller
; removes the conduit: Dockhand.dll (and the private CondMgr.dll) are
; installed into {app} for it, and it releases the DLL with UnloadDLL
; before it deletes the files. The setup releases the copy in {tmp} at its
; end, so that {tmp} can be deleted.
;
; A step that fails shows a message that names the call and its result,
; leaves the rest of its part undone, and the setup ends with exit code 9.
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
// The uninstaller's, from its copy in {app}
function UnInstallConduit(LocalPath, CreatorID: AnsiString): Integer;
  external 'UnInstallConduit@{app}\Dockhand.dll stdcall uninstallonly';
function UninstallSetLocalPathW(LocalPath: String): Integer;
  external 'SetLocalPathW@{app}\Dockhand.dll stdcall uninstallonly';
function UninstallSetUnattended(DeviceWaitSeconds: Integer): Integer;
  external 'SetUnattended@{app}\Dockhand.dll stdcall uninstallonly';

var
  // What failed; '' while nothing has.
  Failure: String;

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

function InstallOnPalm: Boolean;
var
  CorePath, Users, User: AnsiString;
  R, Cut: Integer;
begin
  Result := False;
  // Without Palm Desktop the Palm part is left out, and the setup goes on.
  CorePath := GetCorePath('');
  if CorePath = '' then begin
    Log('Palm Desktop was not found: Tallyrix is not installed for a Palm OS handheld.');
    Result := True;
    Exit;
  end;
  Log('Palm Desktop: ' + CorePath);

  // Stop HotSync Manager while the conduit is registered (0: it was not
  // running). Nobody reads a message during a silent installation.
  if WizardSilent then
    R := StartHotSync('', 0, '', '', '')
  else
    R := StartHotSync('', 0, 'Tallyrix', 'HotSync Manager will be closed for the installation.', '');
  Log(Format('Stop HotSync Manager: StartHotSync returned %d', [R]));
  if not Check('Register the conduit', 'InstallConduit',
               InstallConduit('', Creator, 'Tallyrix', 'Tallyrix', 'TallyrixCond.dll', '',
                              'Tallyrix Ledger', 2), 0) then
    Exit;
  if not Check('Store the conduit setting', 'InstallCondRegStr',
               InstallCondRegStr('', Creator, 'Server', 'ledger.local'), 0) then
    Exit;

  // The first HotSync user gets the application.
  Users := GetUserList('');
  Cut := Pos(#13, Users);
  if Cut > 0 then
    User := Copy(Users, 1, Cut - 1)
  else
    User := Users;
  if User = '' then begin
    Fail('There is no HotSync user on this PC: GetUserList returned "".');
    Exit;
  end;
  Log('HotSync user: ' + User);
  if not Check('Queue the files for the next HotSync', 'InstallFileW',
               InstallFileW('', User, ExpandConstant('{app}\Palm\Tallyrix*.p*')), 0) then
    Exit;

  Result := Check('Start HotSync Manager', 'StartHotSync', StartHotSync('', 1, '', '', ''), 1);
end;

function InstallOnPocketPC: Boolean;
var
  Present: Integer;
begin
  // Without the Remote API (ActiveSync) there is no way to the Pocket PC.
  Result := True;
  if not FileExists(ExpandConstant('{sys}\rapi.dll')) then begin
    Log('The Remote API (ActiveSync) was not found: Tallyrix is not copied to a Pocket PC.');
    Exit;
  end;
  Present := PPCAppPresent;
  Log(Format('Tallyrix already on the Pocket PC: PPCAppPresent returned %d (0 = yes, 3 = no)', [Present]));
  // 1201: very silent, no Pocket PC came into the cradle within DeviceWait seconds.
  if Present = 1201 then begin
    Log('No Pocket PC in the cradle: Tallyrix is not copied to a Pocket PC.');
    Exit;
  end;
  Result := Check('Copy the files to the Pocket PC', 'PPCInstallFileW',
                  PPCInstallFileW(ExpandConstant('{app}\Pocket PC\*.*'), '\Program Files\Tallyrix', 1), 0);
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
  UninstallSetLocalPathW(ExpandConstant('{app}\'));
  if UninstallSilent then
    UninstallSetUnattended({#DeviceWait});
  Result := True;
end;

procedure CurUninstallStepChanged(CurUninstallStep: TUninstallStep);
begin
  // Before the files go: the DLL is released, so that it can be deleted.
  if CurUninstallStep = usUninstall then begin
    // (A line of [Code] must not begin with "[": it would start a section.)
    Log(Format('Remove the conduit: UnInstallConduit returned %d', [UnInstallConduit('', Creator)]));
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
