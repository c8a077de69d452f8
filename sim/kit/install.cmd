@echo off
setlocal
rem Installs the simulated Palm Desktop and Pocket PC on this PC, where a
rem setup program that uses Dockhand.dll finds them: rapi.dll and CondMgr.dll
rem in the system folder of 32-bit programs (SysWOW64 on 64-bit Windows),
rem the rest in %SystemDrive%\Dockhand Simulator. Run it as administrator.
rem It refuses, and changes nothing, where a rapi.dll, CondMgr.dll or
rem InstAide.dll that is not the simulator's own is in the way.
rem   install.cmd [/quiet]     /quiet: no pause at the end
"%~dp0simkit.exe" install
set SIMKIT_RESULT=%errorlevel%
if /i not "%~1"=="/quiet" pause
exit /b %SIMKIT_RESULT%
