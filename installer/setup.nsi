; The player's setup program and its uninstaller.
;   <app>-<version>-setup.exe [/S] [/ALLUSERS] [/DESKTOP] [/D=<folder>]
;   uninstall.exe [/S] [_?=<folder>]
; For the player alone by default, without elevation: %LOCALAPPDATA%\Programs\<app>,
; registered under HKCU. For all users when the player chooses it (or with
; /ALLUSERS): Program Files and HKLM, from a copy of itself started elevated.
; Installing over an earlier version replaces the program, the page and the
; notes and leaves Data alone; uninstalling removes them, the shortcuts and the
; registration, and the player's saves only when the player ticks that (never
; in silent mode). French or English by the system's language, English first
; so that every other language gets English.
; The uninstaller started plainly runs from a copy of itself in the temporary
; folder and returns at once, with status 0 whatever the copy then does;
; started with _?=<folder> it runs in place and its status is the outcome:
; 0 when everything went, 2 when nothing did because the game is running. It
; then removes its own file through a copy started once it has ended.
; CMake writes SETTINGS (installer/CMakeLists.txt): the game's names and files.
!include "${SETTINGS}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; Files keep no build-time dates, so two builds of one commit give the same bytes.
SetDateSave off
ManifestDPIAware true
RequestExecutionLevel user
Name "${APP_NAME}"
OutFile "${OUT_FILE}"
BrandingText "${DESCRIPTION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_NAME}"
!define UNINSTALLER "uninstall.exe"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC

Var AllUsers      ; 1 when installing for all users
Var FolderGiven   ; 1 when /D= named the folder
Var ForMe
Var ForAll

Page custom ModePage ModeLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"
!include "${__FILEDIR__}\strings.nsh"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${APP_NAME} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

Section "!${APP_NAME}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM_NAME}" "${PROGRAM}"
  File "/oname=${PAGE_NAME}" "${PAGE}"
  File "/oname=${NOTES_NAME}" "${NOTES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${PROGRAM_NAME}" "" "$INSTDIR\${PROGRAM_NAME}" 0

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_NAME},0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "$(DesktopShortcut)" SecDesktop
  CreateShortCut "$DESKTOP\${APP_NAME}.lnk" "$INSTDIR\${PROGRAM_NAME}" "" "$INSTDIR\${PROGRAM_NAME}" 0
SectionEnd

; The default folder for the chosen context, unless /D= named one: where an
; earlier version went, else the usual place.
Function ChooseFolder
  ${If} $FolderGiven == 1
    Return
  ${EndIf}
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${ElseIf} $AllUsers == 1
    StrCpy $INSTDIR "$PROGRAMFILES64\${APP_NAME}"
  ${Else}
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${APP_NAME}"
  ${EndIf}
FunctionEnd

Function ForThisUser
  StrCpy $AllUsers 0
  SetShellVarContext current
  Call ChooseFolder
FunctionEnd

; Only an elevated process may write Program Files and HKLM: without rights,
; a copy of this program is started elevated with the same options, and this
; one ends. The error flag is set when that copy could not be started.
Function ForAllUsers
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    ${GetParameters} $1
    ClearErrors
    ExecShell "runas" "$EXEPATH" "/ALLUSERS $1"
    ${IfNot} ${Errors}
      Quit
    ${EndIf}
    Return
  ${EndIf}
  StrCpy $AllUsers 1
  SetShellVarContext all
  Call ChooseFolder
  ; ChooseFolder's registry read sets the flag when nothing was installed before.
  ClearErrors
FunctionEnd

Function .onInit
  ${If} $INSTDIR != ""
    StrCpy $FolderGiven 1
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${If} ${Errors}
    Call ForThisUser
  ${Else}
    Call ForAllUsers
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "$(NoElevation)" /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/DESKTOP" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "$(ModeTitle)" "$(ModeSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 24u "$(ModeJustMe)"
  Pop $ForMe
  ${NSD_CreateRadioButton} 0 30u 100% 36u "$(ModeEveryone)"
  Pop $ForAll
  ${If} $AllUsers == 1
    ${NSD_Check} $ForAll
  ${Else}
    ${NSD_Check} $ForMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModeLeave
  ${NSD_GetState} $ForAll $0
  ${If} $0 == ${BST_CHECKED}
    ClearErrors
    Call ForAllUsers
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(NoElevation)"
      Abort
    ${EndIf}
  ${Else}
    Call ForThisUser
  ${EndIf}
FunctionEnd

; The uninstaller finds out from the registration which context it serves.
Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVESELF" $R1
  ${IfNot} ${Errors}
    Call un.RemoveInPlaceUninstaller
    Quit
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "admin"
      StrCpy $2 ""
      ${If} ${Silent}
        StrCpy $2 "/S"
      ${EndIf}
      ExecShell "runas" "$INSTDIR\${UNINSTALLER}" $2
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "un.${APP_NAME}" UnSecProgram
  SectionIn RO
  ; A running game holds its program open: stop before anything is removed.
  ClearErrors
  Delete "$INSTDIR\${PROGRAM_NAME}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(GameRunning)" /SD IDOK
    Abort
  ${EndIf}
  Delete "$INSTDIR\${PAGE_NAME}"
  Delete "$INSTDIR\${NOTES_NAME}"
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$DESKTOP\${APP_NAME}.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

; The saves lie beside the program, or in the player's own roaming folder when
; that was not writable (always so for an install for all users).
Section /o "un.$(RemoveSaves)" UnSecSaves
  RMDir /r "$INSTDIR\Data"
  SetShellVarContext current
  RMDir /r "$APPDATA\${APP_NAME}\Data"
  RMDir "$APPDATA\${APP_NAME}"
SectionEnd

; Only when empty: /D= may have named a folder that holds other things.
Section "-un.Folder"
  RMDir "$INSTDIR"
  ; Run in place, this program holds its own file open: a copy of it, which
  ; the plain start makes in the temporary folder, removes the file once
  ; this one has ended.
  ${If} $EXEDIR == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    Exec '"$INSTDIR\${UNINSTALLER}" /S /REMOVESELF'
  ${EndIf}
SectionEnd

; The in-place uninstaller's file and then the folder, if empty, as soon as
; the in-place run has ended and let go of its file (for up to 30 s).
Function un.RemoveInPlaceUninstaller
  ${For} $0 1 300
    Delete "$INSTDIR\${UNINSTALLER}"
    ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      ${Break}
    ${EndIf}
    Sleep 100
  ${Next}
  RMDir "$INSTDIR"
FunctionEnd
