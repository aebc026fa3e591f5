; Per-user installer of Tavelo键盘 for Windows x64, built by scripts/build-windows with
;   makensis -INPUTCHARSET UTF8 -DVERSION=... -DDIST=... -DICON=... -DOUTFILE=... installer.nsi
; It needs no administrator: everything goes under the user's own profile and HKCU.
; A 64-bit installer for a 64-bit program: it runs where the program runs, and writes to the
; registry's own 64-bit view.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define APP "Tavelo键盘"
!define EXE "Tavelo键盘.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TaveloKeyboard"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\TaveloKeyboard"
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${APP}"
VIAddVersionKey /LANG=2052 "FileDescription" "${APP} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Tavelo"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

!define WINDOW_CLASS "TaveloKeyboardWebViewWindow"
!define RUNNING_TEXT "${APP} 正在运行，请先关闭它。"
; Before the program's files change, no Tavelo键盘 of this user may run. Writing over or
; removing a running program's files half works: Windows keeps the running program's file
; while the rest goes, so an uninstall would drop the entry and the shortcut and leave the
; program in its folder for good, and a silent install skips the file it cannot write. So
; both ask to close it first, and a silent run ends with status 2 with nothing changed.
!macro RUNNING_CHECKS un
; $R0 = 1 when a Tavelo键盘 of this user runs, else 0. Changes $0-$5.
; The program holds a mutex named for the user's SID, "Local\TaveloKeyboard-<SID>", from the
; first moment of its start until its process has ended: it is found while the program still
; looks for the runtime or stands at a box before its window exists, and never for another
; user's program. The window's class is only the stand-by for when the SID cannot be read:
; it shows only once the window exists, and for every user of the desktop alike.
Function ${un}TaveloRunning
  StrCpy $R0 0
  StrCpy $5 ""
  ; GetCurrentProcess() is the pseudo handle -1; TOKEN_QUERY = 8, TokenUser = 1.
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r1) i .r0'
  IntCmp $0 0 sid_read
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r2) i .r0'
  IntCmp $2 0 token_read
  System::Alloc $2
  Pop $3
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r3, i r2, *i .r2) i .r0'
  IntCmp $0 0 buffer_read
  ; TOKEN_USER begins with the pointer to the user's SID.
  System::Call '*$3(p .r4)'
  System::Call 'advapi32::ConvertSidToStringSidW(p r4, *p .r4) i .r0'
  IntCmp $0 0 buffer_read
  System::Call 'kernel32::lstrcpynW(w .r5, p r4, i ${NSIS_MAX_STRLEN})'
  System::Call 'kernel32::LocalFree(p r4)'
  buffer_read:
  System::Free $3
  token_read:
  System::Call 'kernel32::CloseHandle(p r1)'
  sid_read:
  StrCmp $5 "" by_window
  ; SYNCHRONIZE = 0x00100000: asks for no more than the name's existence needs.
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\TaveloKeyboard-$5") p .r0 ?e'
  Pop $1
  StrCmp $0 0 +3
  System::Call 'kernel32::CloseHandle(p r0)'
  Goto running
  ; Not found means not running, denied means it exists; any other answer leaves it to the
  ; window.
  IntCmp $1 2 done
  IntCmp $1 5 running
  by_window:
  FindWindow $0 "${WINDOW_CLASS}"
  IntCmp $0 0 done
  running:
  StrCpy $R0 1
  done:
FunctionEnd

; Asks until the program is closed; cancelled (or silent), the run ends with status 2.
Function ${un}CloseTavelo
  again:
  Call ${un}TaveloRunning
  IntCmp $R0 0 done
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${RUNNING_TEXT}" /SD IDCANCEL IDRETRY again
  SetErrorLevel 2
  Abort
  done:
FunctionEnd

; Before any file changes: the program closed and its file out of the way. Its file goes
; first, so that a program still in use leaves everything else as it was. The mutex goes a
; moment before the ending process lets go of its file: the file is tried for a while (5 s)
; before that counts as running too.
Function ${un}ReleaseTavelo
  again:
  Call ${un}CloseTavelo
  StrCpy $R1 0
  try_file:
  ClearErrors
  Delete "$INSTDIR\${EXE}"
  IfErrors 0 done
  IntOp $R1 $R1 + 1
  IntCmp $R1 50 in_use 0 in_use
  Sleep 100
  Call ${un}TaveloRunning
  IntCmp $R0 0 try_file again again
  in_use:
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${RUNNING_TEXT}" /SD IDCANCEL IDRETRY again
  SetErrorLevel 2
  Abort
  done:
FunctionEnd
!macroend
!insertmacro RUNNING_CHECKS ""
!insertmacro RUNNING_CHECKS "un."

Function .onInit
  SetShellVarContext current
  Call CloseTavelo
FunctionEnd

Function un.onInit
  SetShellVarContext current
  Call un.CloseTavelo
FunctionEnd

Section "Install"
  ; The program may have been started since the first check, while the pages showed.
  Call ReleaseTavelo
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${DIST}/${EXE}"
  File "${DIST}/tavelo-key.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}"

  ; Listed under Apps & features for this user only.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tavelo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Call un.ReleaseTavelo
  Delete "$SMPROGRAMS\${APP}.lnk"
  Delete "$INSTDIR\tavelo-key.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; WebView2's cache goes; the signing key and the saved address in %AppData%\tavelokeyboard
  ; stay, so that a new install still holds the key the phone trusts.
  RMDir /r "$LOCALAPPDATA\TaveloKeyboard\WebView2"
  RMDir "$LOCALAPPDATA\TaveloKeyboard"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
