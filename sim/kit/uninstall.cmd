@echo off
setlocal
rem Takes away what install.cmd put on this PC: the DLLs in the system
rem folders, %SystemDrive%\Dockhand Simulator with its stores and logs, and
rem the two settings variables. Run it as administrator. It refuses, and
rem changes nothing, where a file in those places is no longer the
rem simulator's own (for instance ActiveSync's rapi.dll installed since).
rem   uninstall.cmd [/quiet]   /quiet: no pause at the end
set SIMKIT=%~dp0simkit.exe
if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set SIMKIT=%~dp0x64\simkit.exe
if /i "%PROCESSOR_ARCHITEW6432%"=="AMD64" set SIMKIT=%~dp0x64\simkit.exe
"%SIMKIT%" uninstall
set SIMKIT_RESULT=%errorlevel%
if /i not "%~1"=="/quiet" pause
exit /b %SIMKIT_RESULT%
