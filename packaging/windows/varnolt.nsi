; The Windows installer: varnolt.exe and varnolt-cli.exe, their readme and
; every notice, a Start menu entry and an uninstaller.
;
; Per user by default, without administrator rights, under the user's own
; programs folder; /ALLUSERS installs for the whole machine (administrator
; rights needed). /S installs or uninstalls silently. The install folder is
; recorded as InstallDir under Software\varnolt (the user's, or with
; /ALLUSERS the machine's), where the QGIS plugin finds the command line.
;
;   makensis -DVERSION=0.1.0 -DSTAGE=<the zip's folder> -DOUTFILE=<setup.exe> varnolt.nsi

; A 64-bit installer, as the programs are (and as Wine without its
; 32-bit part runs).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!define PRODUCT "varnolt"
!define MENU_NAME "位置参照情報の変換 (varnolt)"
!define REGKEY "Software\varnolt"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\varnolt"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\varnolt"
ShowInstDetails show

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\varnolt.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

LangString NeedsAdmin ${LANG_JAPANESE} "すべてのユーザー用のインストール (/ALLUSERS) には管理者の権限が必要です。"

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "admin"
      IfSilent +2
      MessageBox MB_OK|MB_ICONSTOP "$(NeedsAdmin)"
      SetErrorLevel 740
      Quit
    ${EndIf}
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\varnolt"
  ${EndIf}
FunctionEnd

Section "varnolt"
  SetOutPath "$INSTDIR"
  File "${STAGE}\varnolt.exe"
  File "${STAGE}\varnolt-cli.exe"
  File "${STAGE}\varnolt-match.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  SetOutPath "$INSTDIR\licenses"
  File "${STAGE}\licenses\*.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${MENU_NAME}.lnk" "$INSTDIR\varnolt.exe"

  WriteRegStr SHCTX "${REGKEY}" "InstallDir" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayName" "${MENU_NAME}"
  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTKEY}" "Publisher" "varnolt developers"
  WriteRegStr SHCTX "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\varnolt.exe"
  WriteRegStr SHCTX "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTKEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  ; Installed for the whole machine when the machine's key names this folder.
  ReadRegStr $0 HKLM "${REGKEY}" "InstallDir"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${MENU_NAME}.lnk"
  Delete "$INSTDIR\varnolt.exe"
  Delete "$INSTDIR\varnolt-cli.exe"
  Delete "$INSTDIR\varnolt-match.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\licenses\*.txt"
  RMDir "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTKEY}"
  DeleteRegKey SHCTX "${REGKEY}"
SectionEnd
