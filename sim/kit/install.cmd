@echo off
setlocal
rem Installs the simulated Palm Desktop and Pocket PC on this PC, where a
rem setup program that uses Dockhand.dll finds them: rapi.dll and CondMgr.dll
rem in the system folder of 32-bit programs (SysWOW64 on 64-bit Windows), on
rem 64-bit Windows the x64 rapi.dll in System32, and the rest in
rem %SystemDrive%\Dockhand Simulator. Run it as administrator.
rem It refuses, and changes nothing, where a rapi.dll, CondMgr.dll or
rem InstAide.dll that is not the simulator's own is in the way.
rem   install.cmd [/quiet]     /quiet: no pause at the end
rem On 64-bit Windows only a 64-bit program sees System32: x64\simkit.exe
rem does the work there (also when this runs in a 32-bit command prompt).
set SIMKIT=%~dp0simkit.exe
if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set SIMKIT=%~dp0x64\simkit.exe
if /i "%PROCESSOR_ARCHITEW6432%"=="AMD64" set SIMKIT=%~dp0x64\simkit.exe
"%SIMKIT%" install
set SIMKIT_RESULT=%errorlevel%
if /i not "%~1"=="/quiet" pause
exit /b %SIMKIT_RESULT%
