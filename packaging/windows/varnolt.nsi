; The Windows installer: varnolt.exe, varnolt-cli.exe and varnolt-match.exe,
; their readme and every notice, a Start menu entry and an uninstaller; and,
; each a choice on the components page, the install folder on the PATH
; (the user's, or with /ALLUSERS the machine's) and the QGIS plugin in the
; installing user's default QGIS profile, where there is one. The
; uninstaller undoes what was chosen.
;
; Per user by default, without administrator rights, under the user's own
; programs folder; /ALLUSERS installs for the whole machine (administrator
; rights needed). /S installs or uninstalls silently. The install folder is
; recorded as InstallDir under Software\varnolt (the user's, or with
; /ALLUSERS the machine's), where the QGIS plugin finds the command line.
;
;   makensis -DVERSION=0.1.0 -DSTAGE=<the zip's folder> -DPLUGIN=<the plugin's zip unpacked> \
;     -DOUTFILE=<setup.exe> varnolt.nsi

; A 64-bit installer, as the programs are (and as Wine without its
; 32-bit part runs).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"
!include "WordFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "varnolt"
!define MENU_NAME "位置参照情報の変換 (varnolt)"
!define MATCH_MENU_NAME "住所から位置を求める (varnolt)"
!define REGKEY "Software\varnolt"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\varnolt"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\varnolt"
ShowInstDetails show

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\varnolt-match-window.exe"
!define MUI_FINISHPAGE_RUN_TEXT "「住所から位置を求める」を開く"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "使い方の説明 (README.txt) を開く"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

LangString NeedsAdmin ${LANG_JAPANESE} "すべてのユーザー用のインストール (/ALLUSERS) には管理者の権限が必要です。"
LangString PathTooLong ${LANG_JAPANESE} "環境変数 PATH が長すぎるので、varnolt のフォルダーを加えませんでした。"

; The PATH's key: the user's, or for every user the machine's.
!define USER_ENV "Environment"
!define MACHINE_ENV "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; The installing user's default QGIS profile.
!define QGIS_PROFILE "$APPDATA\QGIS\QGIS3\profiles\default"

Var MultiUser

Function .onInit
  StrCpy $MultiUser "user"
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
    StrCpy $MultiUser "all"
    StrCpy $INSTDIR "$PROGRAMFILES64\varnolt"
  ${EndIf}
FunctionEnd

Section "varnolt" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\varnolt.exe"
  File "${STAGE}\varnolt-cli.exe"
  File "${STAGE}\varnolt-match.exe"
  File "${STAGE}\varnolt-match-window.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\varnolt-qgis.zip"
  File "${STAGE}\match-window.png"
  SetOutPath "$INSTDIR\licenses"
  File "${STAGE}\licenses\*.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${MENU_NAME}.lnk" "$INSTDIR\varnolt.exe"
  CreateShortcut "$SMPROGRAMS\${MATCH_MENU_NAME}.lnk" "$INSTDIR\varnolt-match-window.exe"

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

; The folder on the PATH, so that varnolt-match and varnolt-cli run from cmd.
; A PATH longer than NSIS's strings is left as it is: read cut short, it
; would be written back cut short.
Section "PATH に追加" SecPath
  ${If} $MultiUser == "all"
    ReadRegStr $0 HKLM "${MACHINE_ENV}" "Path"
  ${Else}
    ReadRegStr $0 HKCU "${USER_ENV}" "Path"
  ${EndIf}
  StrLen $1 "$0;$INSTDIR"
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    DetailPrint "$(PathTooLong)"
    Return
  ${EndIf}
  ${WordReplace} "$0" "$INSTDIR" "" "+" $2
  ${If} $2 == $0
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    ${If} $MultiUser == "all"
      WriteRegExpandStr HKLM "${MACHINE_ENV}" "Path" "$0"
    ${Else}
      WriteRegExpandStr HKCU "${USER_ENV}" "Path" "$0"
    ${EndIf}
    WriteRegDWORD SHCTX "${REGKEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
SectionEnd

; The plugin, unpacked into the installing user's default QGIS profile and
; turned on there, where QGIS has made that profile.
Section "QGIS プラグイン" SecQgis
  ; The profile is the installing user's, also for every user.
  SetShellVarContext current
  StrCpy $R0 "${QGIS_PROFILE}"
  ${If} $MultiUser == "all"
    SetShellVarContext all
  ${EndIf}
  ${If} ${FileExists} "$R0\*.*"
    SetOutPath "$R0\python\plugins\varnolt"
    File /r "${PLUGIN}\varnolt\*.*"
    WriteINIStr "$R0\QGIS\QGIS3.ini" "PythonPlugins" "varnolt" "true"
    WriteRegStr SHCTX "${REGKEY}" "QgisPlugin" "$R0\python\plugins\varnolt"
  ${Else}
    DetailPrint "QGIS のプロファイルがないので、プラグインは入れませんでした (varnolt-qgis.zip から入れられます)。"
  ${EndIf}
  SetOutPath "$INSTDIR"
SectionEnd

LangString DescMain ${LANG_JAPANESE} "変換の窓と「住所から位置を求める」の窓、varnolt-cli と varnolt-match、説明とライセンス。"
LangString DescPath ${LANG_JAPANESE} "コマンドプロンプトから使えるよう、varnolt のフォルダーを環境変数 PATH に加えます。varnolt-match などと打てば動きます。"
LangString DescQgis ${LANG_JAPANESE} "QGIS があるとき、その既定のプロファイルに varnolt プラグインを入れ、有効にします。プロセシングツールボックスの「varnolt (位置参照情報)」に現れます。"
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} $(DescMain)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DescPath)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecQgis} $(DescQgis)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
  StrCpy $MultiUser "user"
  ; Installed for the whole machine when the machine's key names this folder.
  ReadRegStr $0 HKLM "${REGKEY}" "InstallDir"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
    StrCpy $MultiUser "all"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The PATH as it was: this folder out of it, where the install put it.
  ReadRegDWORD $1 SHCTX "${REGKEY}" "AddedToPath"
  ${If} $1 == 1
    ${If} $MultiUser == "all"
      ReadRegStr $0 HKLM "${MACHINE_ENV}" "Path"
    ${Else}
      ReadRegStr $0 HKCU "${USER_ENV}" "Path"
    ${EndIf}
    StrLen $2 $0
    ${If} $2 < ${NSIS_MAX_STRLEN}
      ${un.WordReplace} "$0" ";$INSTDIR" "" "+" $0
      ${un.WordReplace} "$0" "$INSTDIR;" "" "+" $0
      ; A PATH that held this folder alone was made by the install: it goes.
      ${If} $0 == "$INSTDIR"
      ${OrIf} $0 == ""
        ${If} $MultiUser == "all"
          DeleteRegValue HKLM "${MACHINE_ENV}" "Path"
        ${Else}
          DeleteRegValue HKCU "${USER_ENV}" "Path"
        ${EndIf}
      ${ElseIf} $MultiUser == "all"
        WriteRegExpandStr HKLM "${MACHINE_ENV}" "Path" "$0"
      ${Else}
        WriteRegExpandStr HKCU "${USER_ENV}" "Path" "$0"
      ${EndIf}
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}
  ; The plugin, where the install put it.
  ReadRegStr $0 SHCTX "${REGKEY}" "QgisPlugin"
  StrCpy $3 "$0" "" -23
  ${If} $3 == "\python\plugins\varnolt"
  ${AndIf} ${FileExists} "$0\metadata.txt"
    RMDir /r "$0"
    StrCpy $1 "$0" -23  ; back to the profile
    DeleteINIStr "$1\QGIS\QGIS3.ini" "PythonPlugins" "varnolt"
  ${EndIf}
  Delete "$SMPROGRAMS\${MENU_NAME}.lnk"
  Delete "$SMPROGRAMS\${MATCH_MENU_NAME}.lnk"
  Delete "$INSTDIR\varnolt.exe"
  Delete "$INSTDIR\varnolt-match-window.exe"
  Delete "$INSTDIR\varnolt-cli.exe"
  Delete "$INSTDIR\varnolt-match.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\varnolt-qgis.zip"
  Delete "$INSTDIR\match-window.png"
  Delete "$INSTDIR\licenses\*.txt"
  RMDir "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTKEY}"
  DeleteRegKey SHCTX "${REGKEY}"
SectionEnd
