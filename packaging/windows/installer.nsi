; The per-user installer: no administrator rights, everything under the
; user's %LOCALAPPDATA% and HKCU. Built by makensis with:
;   -DPROGRAM=<ozmirimport.exe> -DCONSOLE_PROGRAM=<ozmirimport.com>
;   -DOUTFILE=<setup.exe> -DVERSION=<x.y.z> -DPUBLISHER=<name> -DICON=<.ico>
;   [-DRCLONE=<rclone.exe>]
; Silent with /S, and with /VERYSILENT (what the program's updater passes).
; The updater also passes /WAITPID=<its process> (wait for it to end before
; replacing its files) and /RELAUNCH (start the new version once installed).
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "StrFunc.nsh"
!include "WinMessages.nsh"
${StrStr}
${UnStrRep}

!ifdef SIGN_UNINSTALLER
  !uninstfinalize '${SIGN_UNINSTALLER} "%1"'
!endif

!ifndef VERSION
  !define VERSION "0.0.0"
!endif
!ifndef PUBLISHER
  !define PUBLISHER "Ozmir"
!endif
!define PRODUCT "OzmirImport"
!define SCHEME "av-import"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!ifdef ICON
  Icon "${ICON}"
  UninstallIcon "${ICON}"
!endif
; The updater recognises an installed copy by this folder.
InstallDir "$LOCALAPPDATA\${PRODUCT}\bin"
ShowInstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Relaunch

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/VERYSILENT" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/RELAUNCH" $1
  ${IfNot} ${Errors}
    StrCpy $Relaunch 1
  ${EndIf}
  ; The program that started this update quits once it has; its files can
  ; be replaced only then. SYNCHRONIZE access is all a wait needs.
  ClearErrors
  ${GetOptions} $0 "/WAITPID=" $1
  ${IfNot} ${Errors}
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 120000) i .r3'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
  ${EndIf}
FunctionEnd

; A file still held by a program that is ending (the program, or the rclone
; it started) is tried again for up to 30 s rather than left old.
!macro FreeFile FILE
  StrCpy $R9 0
  ${DoWhile} ${FileExists} "${FILE}"
    ClearErrors
    Delete "${FILE}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $R9 $R9 + 1
    ${If} $R9 > 60
      ${Break}
    ${EndIf}
    Sleep 500
  ${Loop}
!macroend

Function .onInstSuccess
  ${If} $Relaunch == 1
    Exec '"$INSTDIR\ozmirimport.exe"'
  ${EndIf}
FunctionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/VERYSILENT" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
FunctionEnd

; The install folder on the user's own PATH, so that `ozmirimport import …`
; works in any new console. A PATH longer than NSIS can hold is left alone:
; written back cut, it would lose the user's other folders.
Function AddToPath
  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $1 $0
  ${If} $1 >= ${NSIS_MAX_STRLEN}-1
    DetailPrint "PATH too long to change: $INSTDIR not added"
    Return
  ${EndIf}
  ${StrStr} $1 ";$0;" ";$INSTDIR;"
  ${If} $1 != ""
    Return
  ${EndIf}
  ${If} $0 == ""
    WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" "$0;$INSTDIR"
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Function un.RemoveFromPath
  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $1 $0
  ${If} $1 >= ${NSIS_MAX_STRLEN}-1
    Return
  ${EndIf}
  ${UnStrRep} $1 ";$0;" ";$INSTDIR;" ";"
  StrCpy $1 $1 "" 1
  StrCpy $1 $1 -1
  ${If} $1 == $0
    Return
  ${EndIf}
  ${If} $1 == ""
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" "$1"
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  !insertmacro FreeFile "$INSTDIR\ozmirimport.exe"
  !insertmacro FreeFile "$INSTDIR\ozmirimport.com"
  !insertmacro FreeFile "$INSTDIR\rclone.exe"
  File "/oname=ozmirimport.exe" "${PROGRAM}"
  File "/oname=ozmirimport.com" "${CONSOLE_PROGRAM}"
  !ifdef RCLONE
    File "/oname=rclone.exe" "${RCLONE}"
  !endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The deep-link scheme, for this user only.
  WriteRegStr HKCU "Software\Classes\${SCHEME}" "" "URL:${PRODUCT} Protocol"
  WriteRegStr HKCU "Software\Classes\${SCHEME}" "URL Protocol" ""
  WriteRegStr HKCU "Software\Classes\${SCHEME}\shell\open\command" "" '"$INSTDIR\ozmirimport.exe" "%1"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ozmirimport.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ozmirimport.exe"
  Call AddToPath
SectionEnd

; The user's data (catalogue, settings, logs under %APPDATA%\OzmirImport)
; stays: it records imports that may still need their review.
Section "Uninstall"
  Call un.RemoveFromPath
  Delete "$INSTDIR\ozmirimport.exe"
  Delete "$INSTDIR\ozmirimport.com"
  Delete "$INSTDIR\rclone.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "Software\Classes\${SCHEME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
