; SPDX-License-Identifier: GPL-2.0-or-later
; Installer of Tidecall for OBS Studio (64-bit Windows).
;
; Puts the plug-in folder where OBS Studio looks for plug-ins installed for every user of the PC,
; %ProgramData%\obs-studio\plugins\tidecall (bin\64bit\tidecall.dll and libmp3lame.dll, data\,
; licenses\, README-ja.txt, dialog-screenshot.png), and registers its uninstaller under Apps &
; Features. Running it over an installed version replaces that version as one step: the new
; files are written into tidecall.new beside it first, OBS Studio is checked once more, and only
; then is the installed folder swapped for the new one; any failure on the way leaves the
; previous version whole and in place. The settings (settings.json) are not here: OBS keeps them
; in each user's own module configuration folder (%APPDATA%\obs-studio\plugin_config\tidecall),
; which neither the installer nor the uninstaller touches.
;
; Built by packaging/make_release.py:
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DVERSION4=x.y.z.0 -DSTAGE=DIR -DOUTFILE=FILE
;            -DCOPYRIGHT=TEXT [-DURL=URL] tidecall.nsi
; STAGE holds tidecall\ (the folder as the zip has it), README-ja.txt, dialog-screenshot.png and
; license-page.txt (the text of the licence page).
;
; Exit codes of the installer (setup.exe, also with /S):
;   0  installed
;   1  cancelled by the user
;   2  OBS Studio (obs64.exe) is running, at the start or when the files were about to be replaced
;   3  the new files could not be written (disk full, no access); nothing installed was changed
;   4  the installed folder is in use and could not be replaced; the previous version stays whole
;   5  the files are installed, but the Apps & Features entry could not be written
; Exit codes of the uninstaller: 0 removed, 1 cancelled, 2 OBS Studio is running, 4 a file or
; folder of it is in use (nothing removed, the entry stays). A silent uninstall reports them truly only when it
; runs in place, as QuietUninstallString runs it (_?= names the folder): without _?=, the
; uninstaller hands over to a copy of itself in %TEMP% and returns 0 at once.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!ifndef URL
  !define URL ""
!endif
!define PRODUCT "Tidecall"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tidecall"
; OBS Studio's own installer records its folder and version here (64-bit view).
!define OBS_KEY "Software\OBS Studio"
!define OBS_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OBS Studio"
!define OBS_MINIMUM "32.2"

!define EXIT_OBS_RUNNING 2
!define EXIT_WRITE_FAILED 3
!define EXIT_IN_USE 4
!define EXIT_ENTRY_FAILED 5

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
VIAddVersionKey /LANG=1041 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "${PRODUCT} ${VERSION} のセットアップ"
!define MUI_WELCOMEPAGE_TEXT "OBS Studio（64bit、32.2 以降）に SHOUTcast 配信プラグイン ${PRODUCT} を組み込みます。$\r$\n$\r$\nインストール先は OBS Studio がプラグインを探すフォルダーです。$\r$\n  %ProgramData%\obs-studio\plugins\tidecall$\r$\n$\r$\n以前のバージョンが入っている場合は置き換えます。設定（settings.json）はそのまま残ります。$\r$\n$\r$\n続ける前に OBS Studio を終了してください。"
!insertmacro MUI_PAGE_WELCOME
; GPL, as OBS Studio's own installer shows it: nothing to agree to for using the program.
!define MUI_LICENSEPAGE_TEXT_TOP "ライセンス（[Page Down] で先を読めます）"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "${PRODUCT} は GNU GPL バージョン 2 以降で配布するフリーソフトウェアです。使うための同意は要りません。無保証です。「次へ」を押して続けてください。"
!define MUI_LICENSEPAGE_BUTTON "次へ(&N) >"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\license-page.txt"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} を組み込みました。$\r$\n$\r$\nOBS Studio を起動し、メニュー「ツール」→「SHOUTcast 配信」で設定画面を開いてください。"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README-ja.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "説明書（README-ja.txt）を開く"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
; The stock Japanese text of this page reads "…を以下のフォルダからアンインストールされます。"
; and names its button in half-width katakana.
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} を次のフォルダーから削除します。OBS Studio を終了してから「アンインストール」を押してください。設定（settings.json）は残ります。"
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "削除するフォルダー:"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.WidenUninstallButton
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"
LangString ^UninstallBtn ${LANG_JAPANESE} "アンインストール(&U)"

; The button of the uninstaller's first page is as wide as NSIS's half-width 「ｱﾝｲﾝｽﾄｰﾙ(U)」;
; 「アンインストール(U)」 needs half as much again. It grows to the left, over the place of 戻る,
; which the first page does not show.
Function un.WidenUninstallButton
  GetDlgItem $0 $HWNDPARENT 1
  System::Call '*(i, i, i, i) p .r1'
  System::Call 'user32::GetWindowRect(p r0, p r1)'
  System::Call 'user32::MapWindowPoints(p 0, p $HWNDPARENT, p r1, i 2)'
  System::Call '*$1(i .r2, i .r3, i .r4, i .r5)'
  System::Free $1
  IntOp $6 $4 - $2
  IntOp $7 $6 / 2
  IntOp $2 $2 - $7
  IntOp $6 $6 + $7
  IntOp $8 $5 - $3
  ; SWP_NOZORDER | SWP_NOACTIVATE
  System::Call 'user32::SetWindowPos(p r0, p 0, i r2, i r3, i r6, i r8, i 0x14)'
FunctionEnd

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

!define OBS_RUNNING_TEXT "OBS Studio が起動しています。$\r$\n$\r$\nOBS Studio を終了してから「再試行」を押してください。"

; Waits until OBS Studio is closed, or quits with its exit code (at once when silent). For the
; start, before any page.
!macro WAIT_FOR_OBS PREFIX
  ${Do}
    Call ${PREFIX}ObsRunning
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${OBS_RUNNING_TEXT}" /SD IDCANCEL IDRETRY`
      SetErrorLevel ${EXIT_OBS_RUNNING}
      Quit
    ${EndIf}
  ${Loop}
!macroend

; The same check inside a section, right before files are touched: OBS may have been started
; while the pages were shown. Cancelling aborts the section with the exit code.
!macro CHECK_OBS_AGAIN PREFIX
  ${Do}
    Call ${PREFIX}ObsRunning
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${OBS_RUNNING_TEXT}" /SD IDCANCEL IDRETRY`
      DetailPrint "OBS Studio が起動しているため中止しました。何も変更していません。"
      SetErrorLevel ${EXIT_OBS_RUNNING}
      Abort
    ${EndIf}
  ${Loop}
!macroend

; Sets $0 to the version of the OBS Studio that OBS's own installer recorded ("" when none is
; found): obs64.exe's version resource in its recorded folder, else the version of its Apps &
; Features entry.
Function InstalledObsVersion
  StrCpy $0 ""
  ReadRegStr $1 HKLM "${OBS_KEY}" ""
  ${If} $1 != ""
  ${AndIf} ${FileExists} "$1\bin\64bit\obs64.exe"
    ${GetFileVersion} "$1\bin\64bit\obs64.exe" $0
  ${EndIf}
  ${If} $0 == ""
    ReadRegStr $0 HKLM "${OBS_UNINSTALL_KEY}" "DisplayVersion"
  ${EndIf}
FunctionEnd

; A warning, not a refusal: a portable OBS Studio records nothing, and the plug-in may be
; installed before OBS itself.
Function WarnWithoutRecentObs
  Call InstalledObsVersion
  ${If} $0 == ""
    StrCpy $1 "OBS Studio のインストールが見つかりませんでした。"
  ${Else}
    ; 0: equal, 1: $0 newer, 2: $0 older.
    ${VersionCompare} $0 "${OBS_MINIMUM}" $2
    ${If} $2 != 2
      Return
    ${EndIf}
    StrCpy $1 "見つかった OBS Studio はバージョン $0 です。"
  ${EndIf}
  MessageBox MB_OK|MB_ICONINFORMATION "$1$\r$\n$\r$\n${PRODUCT} は OBS Studio ${OBS_MINIMUM} 以降（64bit）で動きます。インストールはこのまま続けられます。OBS Studio を ${OBS_MINIMUM} 以降に更新するか、ポータブル版の OBS Studio では説明書（README-ja.txt）の 3 章 C の方法を使ってください。" /SD IDOK
FunctionEnd

Function .onInit
  SetShellVarContext all
  SetRegView 64
  ; The one folder OBS searches; not a choice of the user.
  StrCpy $INSTDIR "$APPDATA\obs-studio\plugins\tidecall"
  !insertmacro WAIT_FOR_OBS ""
  Call WarnWithoutRecentObs
FunctionEnd

; A run cut short (a power cut) between the two renames leaves the previous version in
; tidecall.old and no tidecall: put it back before anything else.
Function RestoreInterruptedSwap
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
  ${AndIf} ${FileExists} "$INSTDIR.old\*.*"
    Rename "$INSTDIR.old" "$INSTDIR"
  ${EndIf}
FunctionEnd

Section "Tidecall"
  ; Nothing of this run may hold a folder it renames.
  SetOutPath "$TEMP"
  Call RestoreInterruptedSwap
  ; 1. The new version, whole, beside the installed one. Until the swap nothing installed changes.
  SetErrorLevel ${EXIT_WRITE_FAILED}
  RMDir /r "$INSTDIR.new"
  RMDir /r "$INSTDIR.old"
  ; A folder still in the way is not made by this run: any user may make one there, and its files
  ; and its access would become the plug-in's.
  ${If} ${FileExists} "$INSTDIR.new\*.*"
    DetailPrint "新しいファイルを書き込めませんでした: $INSTDIR.new"
    Abort
  ${EndIf}
  ClearErrors
  CreateDirectory "$INSTDIR.new"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR.new\*.*"
    DetailPrint "新しいファイルを書き込めませんでした: $INSTDIR.new"
    Abort
  ${EndIf}
  ; Its access, before any file goes in: administrators and the system change it, users read and
  ; run it. Left to inherit ProgramData's, any user could add a DLL beside ours that an
  ; administrator's OBS would then load. Where icacls cannot run, the folder keeps the inherited
  ; access, as before, and the log says so.
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR.new" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX'
  Pop $0
  ${If} $0 != 0
    DetailPrint "新しいフォルダーのアクセス権を設定できませんでした（$0）: $INSTDIR.new"
  ${EndIf}
  ClearErrors
  SetOutPath "$INSTDIR.new"
  File /r "${STAGE}\tidecall\*"
  File "${STAGE}\README-ja.txt"
  File "${STAGE}\dialog-screenshot.png"
  WriteUninstaller "$INSTDIR.new\uninstall.exe"
  SetOutPath "$TEMP"
  ${If} ${Errors}
    DetailPrint "新しいファイルを書き込めませんでした: $INSTDIR.new"
    Abort
  ${EndIf}

  ; 2. OBS may have been started while the pages were shown.
  !insertmacro CHECK_OBS_AGAIN ""

  ; 3. The swap: the installed folder goes aside in one rename (which fails while any file in it
  ; is open), the new one takes its name in a second.
  SetErrorLevel ${EXIT_IN_USE}
  ClearErrors
  ${If} ${FileExists} "$INSTDIR\*.*"
    Rename "$INSTDIR" "$INSTDIR.old"
    ${If} ${Errors}
      DetailPrint "インストール済みのフォルダーが使用中のため置き換えられませんでした: $INSTDIR"
      Abort
    ${EndIf}
  ${EndIf}
  Rename "$INSTDIR.new" "$INSTDIR"
  ${If} ${Errors}
    DetailPrint "新しいフォルダーを置けませんでした: $INSTDIR"
    Abort
  ${EndIf}
  ; Should a file of it still be open, it goes at the next restart (OBS ignores the folder:
  ; tidecall.old\bin\64bit holds no tidecall.old.dll).
  RMDir /r /REBOOTOK "$INSTDIR.old"
  SetErrorLevel 0

  ; The size first: GetSize clears the error flag, which must keep the registry writes' failures.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ClearErrors
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tidecall（OBS Studio 用 SHOUTcast 配信プラグイン）"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tidecall contributors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  !if "${URL}" != ""
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${URL}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "${URL}"
  !endif
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  ; In place (_?=), so that the exit code is the uninstaller's own.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  ${If} ${Errors}
    DetailPrint "「アプリと機能」への登録に失敗しました。"
    SetErrorLevel ${EXIT_ENTRY_FAILED}
  ${EndIf}
SectionEnd

; A failed run leaves what it found: the new files go, the previous version is put back.
Function .onInstFailed
  SetOutPath "$TEMP"
  RMDir /r "$INSTDIR.new"
  Call RestoreInterruptedSwap
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  !insertmacro WAIT_FOR_OBS "un."
FunctionEnd

; Moves every item of $INSTDIR but uninstall.exe into $INSTDIR.removing. Sets $0 to 1 when all
; moved; else moves back what did (a file in use stops it) and sets $0 to 0.
Function un.MoveContentsAside
  CreateDirectory "$INSTDIR.removing"
  StrCpy $0 1
  FindFirst $1 $2 "$INSTDIR\*.*"
  ${DoWhile} $2 != ""
    ${If} $2 != "."
    ${AndIf} $2 != ".."
    ${AndIf} $2 != "uninstall.exe"
      ClearErrors
      Rename "$INSTDIR\$2" "$INSTDIR.removing\$2"
      ${If} ${Errors}
        StrCpy $0 0
        ${Break}
      ${EndIf}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
  ${If} $0 == 0
    FindFirst $1 $2 "$INSTDIR.removing\*.*"
    ${DoWhile} $2 != ""
      ${If} $2 != "."
      ${AndIf} $2 != ".."
        Rename "$INSTDIR.removing\$2" "$INSTDIR\$2"
      ${EndIf}
      FindNext $1 $2
    ${Loop}
    FindClose $1
    RMDir "$INSTDIR.removing"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetOutPath "$TEMP"
  !insertmacro CHECK_OBS_AGAIN "un."
  ; Everything but the uninstaller goes aside first, item by item, and comes back should any
  ; item be in use: then nothing is removed and the entry stays.
  RMDir /r "$INSTDIR.removing"
  Call un.MoveContentsAside
  ${If} $0 == 0
    DetailPrint "使用中のファイルがあるため削除できませんでした: $INSTDIR"
    SetErrorLevel ${EXIT_IN_USE}
    Abort
  ${EndIf}
  RMDir /r /REBOOTOK "$INSTDIR.removing"
  ; Run in place (_?=), this program is uninstall.exe itself, which cannot be deleted while it
  ; runs: it moves to %TEMP% (Windows lets a running program be renamed within its volume) and
  ; goes at the next restart, or, where it cannot move, goes from its place at the next restart.
  ${If} $EXEDIR == $INSTDIR
    GetTempFileName $R9
    Delete $R9
    ClearErrors
    Rename "$INSTDIR\uninstall.exe" $R9
    ${IfNot} ${Errors}
      Delete /REBOOTOK $R9
    ${EndIf}
  ${EndIf}
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  ; The plug-in folders above it go only when nothing else is in them.
  RMDir "$APPDATA\obs-studio\plugins"
  RMDir "$APPDATA\obs-studio"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
