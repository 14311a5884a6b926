; SPDX-License-Identifier: GPL-2.0-or-later
; Installer of Tidecall for OBS Studio (64-bit Windows).
;
; Puts the plug-in folder where OBS Studio looks for plug-ins installed for every user of the PC,
; %ProgramData%\obs-studio\plugins\tidecall (bin\64bit\tidecall.dll and libmp3lame.dll, data\,
; licenses\, README-ja.txt), and registers its uninstaller under Apps & Features. Running it over
; an installed version replaces that version in place. The settings (settings.json) are not
; here: OBS keeps them in each user's own module configuration folder
; (%APPDATA%\obs-studio\plugin_config\tidecall), which neither the installer nor the
; uninstaller touches.
;
; Built by packaging/make_release.py:
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DVERSION4=x.y.z.0 -DSTAGE=DIR -DOUTFILE=FILE tidecall.nsi
; STAGE holds tidecall\ (the folder as the zip has it) and README-ja.txt.
;
; Exit codes: 0 done, 1 cancelled or failed, 2 OBS Studio (obs64.exe) is running (a silent run
; stops there; an interactive one asks to close OBS first).

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Tidecall"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tidecall"

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} セットアップ"
UninstallCaption "${PRODUCT} ${VERSION} アンインストール"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1041 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "FileDescription" "${PRODUCT} ${VERSION} セットアップ（OBS Studio 用 SHOUTcast 配信プラグイン）"
VIAddVersionKey /LANG=1041 "CompanyName" "Tidecall contributors"
VIAddVersionKey /LANG=1041 "LegalCopyright" "GPL-2.0-or-later"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "${PRODUCT} ${VERSION} のセットアップ"
!define MUI_WELCOMEPAGE_TEXT "OBS Studio（64bit、32.2 以降）に SHOUTcast 配信プラグイン ${PRODUCT} を組み込みます。$\r$\n$\r$\nインストール先は OBS Studio がプラグインを探すフォルダーです。$\r$\n  %ProgramData%\obs-studio\plugins\tidecall$\r$\n$\r$\n以前のバージョンが入っている場合は置き換えます。設定（settings.json）はそのまま残ります。$\r$\n$\r$\n続ける前に OBS Studio を終了してください。"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} を組み込みました。$\r$\n$\r$\nOBS Studio を起動し、メニュー「ツール」→「SHOUTcast 配信」で設定画面を開いてください。"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README-ja.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "説明書（README-ja.txt）を開く"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

; Sets $0 to 1 when a process whose program is obs64.exe runs, else to 0. Walks the process ids
; (EnumProcesses) and compares the file name of each program path. Uses $1-$9.
!macro DEFINE_OBS_RUNNING PREFIX
Function ${PREFIX}ObsRunning
  StrCpy $0 0
  System::Alloc 16384
  Pop $1
  System::Call 'psapi::EnumProcesses(p r1, i 16384, *i .r2) i .r3'
  ${If} $3 != 0
    IntOp $2 $2 / 4
    StrCpy $4 0
    ${DoWhile} $4 < $2
      IntOp $5 $4 * 4
      IntPtrOp $5 $1 + $5
      System::Call '*$5(i .r6)'
      ; PROCESS_QUERY_LIMITED_INFORMATION
      System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r6) p .r7'
      ${If} $7 != 0
        StrCpy $8 1024
        System::Call 'kernel32::QueryFullProcessImageNameW(p r7, i 0, w .r9, *i r8r8) i .r3'
        System::Call 'kernel32::CloseHandle(p r7)'
        ${If} $3 != 0
          ; The last ten characters; NSIS compares strings without regard to case.
          StrCpy $9 $9 "" -10
          ${If} $9 == "\obs64.exe"
            StrCpy $0 1
            ${Break}
          ${EndIf}
        ${EndIf}
      ${EndIf}
      IntOp $4 $4 + 1
    ${Loop}
  ${EndIf}
  System::Free $1
FunctionEnd
!macroend
!insertmacro DEFINE_OBS_RUNNING ""
!insertmacro DEFINE_OBS_RUNNING "un."

; Waits until OBS Studio is closed, or quits with exit code 2 (at once when silent).
!macro WAIT_FOR_OBS PREFIX
  ${Do}
    Call ${PREFIX}ObsRunning
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "OBS Studio が起動しています。$\r$\n$\r$\nOBS Studio を終了してから「再試行」を押してください。" /SD IDCANCEL IDRETRY obs_retry
    SetErrorLevel 2
    Quit
    obs_retry:
  ${Loop}
!macroend

Function .onInit
  SetShellVarContext all
  SetRegView 64
  ; The one folder OBS searches; not a choice of the user.
  StrCpy $INSTDIR "$APPDATA\obs-studio\plugins\tidecall"
  !insertmacro WAIT_FOR_OBS ""
FunctionEnd

Section "Tidecall"
  SetOutPath "$INSTDIR"
  ; An earlier version's files go first, so that none of them outlives the upgrade.
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\data"
  RMDir /r "$INSTDIR\licenses"
  File /r "${STAGE}\tidecall\*"
  File "${STAGE}\README-ja.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tidecall（OBS Studio 用 SHOUTcast 配信プラグイン）"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tidecall contributors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  !insertmacro WAIT_FOR_OBS "un."
FunctionEnd

Section "Uninstall"
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\data"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\README-ja.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The plug-in folders above it go only when nothing else is in them.
  RMDir "$APPDATA\obs-studio\plugins"
  RMDir "$APPDATA\obs-studio"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
