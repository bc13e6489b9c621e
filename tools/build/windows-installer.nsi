; The Windows installer of Vandrel RX-12: a 64-bit NSIS installer for all
; users. tools/package.sh --windows stages the files and compiles this with
;
;   makensis -NOCD -DVERSION=3.0.0 -DSTAGE=FOLDER -DOUTFILE=FILE.exe
;            -DINSTALLED_KIB=N [-DICON=FILE.ico] tools/build/windows-installer.nsi
;
; STAGE holds the files as the zip lays them out: the programs, the manual,
; the licence texts and VST3/Vandrel RX-12.vst3/.
;
; Where it installs:
;   the VST3 bundle      C:\Program Files\Common Files\VST3\Vandrel RX-12.vst3
;   the programs         C:\Program Files\Quillfen\Vandrel RX-12 (the folder
;                        the user chooses; Uninstall.exe and the licences too)
;   the user manual      C:\Program Files\Quillfen\Manuals\Vandrel RX-12.pdf,
;                        always: the plug-in's "Open Manual..." looks there
;   Start menu           Quillfen\Vandrel RX-12, Quillfen\Vandrel RX-12 Manual
;
; Command line (NSIS wants /D last and unquoted):
;   /S          silent
;   /PATH=1     add the program folder to the system PATH (the component
;               "Command-line tools on the PATH", off by default; an update
;               keeps the choice of the install before it); /PATH=0 leaves
;               it off and takes out an entry an earlier install added
;   /D=FOLDER   the program folder
;
; The uninstaller deletes the files it installed by name and then their
; folders only when empty: Common Files\VST3, Quillfen\ and the Start menu's
; Quillfen folder may hold other products.

!ifndef VERSION | STAGE | OUTFILE | INSTALLED_KIB
  !error "installer.nsi: define VERSION, STAGE, OUTFILE and INSTALLED_KIB (tools/package.sh --windows does)"
!endif

; A 64-bit installer: Debian's Wine runs only 64-bit programs, so the 32-bit
; stub could not be tested here. It needs no 64-bit check of its own: a
; 32-bit Windows does not start it at all.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin
; A file that cannot be written (a running Standalone, a host holding the
; plug-in) stops the install with Retry/Cancel; silently it fails (exit
; status 2) instead of skipping the file and reporting success.
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define PRODUCT "Vandrel RX-12"
!define MAKER "Quillfen"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${MAKER} ${PRODUCT}"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define VST3_BUNDLE "$COMMONFILES64\VST3\${PRODUCT}.vst3"
!define MANUALS "$PROGRAMFILES64\${MAKER}\Manuals"
!define MENU "$SMPROGRAMS\${MAKER}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${MAKER}\${PRODUCT}"
; An update goes where the installed version is, unless /D says otherwise.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${MAKER} ${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey CompanyName "${MAKER}"
VIAddVersionKey FileDescription "${PRODUCT} installer"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey LegalCopyright "Copyright ${MAKER}"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_DIRECTORYPAGE_TEXT_TOP "The standalone program, rx12-render and rx12-snapshot go to this folder. The VST3 plug-in always goes to Common Files\VST3, where hosts look for it, and the user manual to ${MAKER}\Manuals in Program Files, where the plug-in opens it."
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var previousDir       ; where an earlier install is, from its uninstall entry
Var previousPathEntry ; the PATH entry an earlier install added, or ""

; NSIS holds strings of at most NSIS_MAX_STRLEN - 1 characters, and Debian's
; makensis has no large-strings build: ReadRegStr gives a longer PATH as an
; empty string, and writing that back, with or without the program folder,
; would destroy the user's PATH.
; So a PATH that long is never rewritten: the install leaves it as it is
; and says so. PATH_LIMIT is the longest PATH this edits, one below what a
; string holds, so that a value cut to the maximum also counts as too long.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 2

; ReadSystemPath: $0 = the system PATH, unexpanded (%SystemRoot% stays as it
; is), and $3 = "ok", or "" when it is missing or too long to edit. (Not the
; error flag: testing it clears it.)
; PathWithout: $2 = $0 without the entries equal to $1 (any case); the other
; entries, empty ones too, stay in their order with their separators.
!macro PathFunctions UN
Function ${UN}ReadSystemPath
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrCpy $3 ""
  ${IfNot} ${Errors}
    StrLen $4 $0
    ${If} $4 <= ${PATH_LIMIT}
      StrCpy $3 "ok"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ${UN}PathWithout
  StrCpy $2 ""
  StrCpy $4 $0
  StrCpy $6 0 ; entries kept so far
  ${Do}
    ; $5 = the entry up to the next ";", $4 = the rest after it
    StrCpy $3 0
    ${Do}
      StrCpy $5 $4 1 $3
      ${IfThen} $5 == "" ${|} ${ExitDo} ${|}
      ${IfThen} $5 == ";" ${|} ${ExitDo} ${|}
      IntOp $3 $3 + 1
    ${Loop}
    StrCpy $7 $5 ; the separator, or "" at the end
    StrCpy $5 $4 $3
    IntOp $3 $3 + 1
    StrCpy $4 $4 "" $3
    ${If} $5 != $1
      ${If} $6 > 0
        StrCpy $2 "$2;$5"
      ${Else}
        StrCpy $2 $5
      ${EndIf}
      IntOp $6 $6 + 1
    ${EndIf}
  ${LoopUntil} $7 == ""
FunctionEnd

; RemovePathEntry: takes the entry $1 out of the system PATH; a PATH it
; cannot edit stays as it is, with a message.
Function ${UN}RemovePathEntry
  Call ${UN}ReadSystemPath
  ${If} $3 != "ok"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The system PATH is missing or longer than ${PATH_LIMIT} characters, which this installer does not edit; it is left unchanged. Remove $1 from it by hand." /SD IDOK
    Return
  ${EndIf}
  Call ${UN}PathWithout
  ${If} $2 S!= $0
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $2
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    DetailPrint "Removed $1 from the system PATH"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro PathFunctions ""
!insertmacro PathFunctions "un."

Section "${PRODUCT} (VST3 plug-in, standalone, tools, manual)" SectionMain
  SectionIn RO

  ; Installed elsewhere before: that install's own uninstaller takes it away
  ; (files, Start menu, its PATH entry), so that no copy is left without one.
  ${If} $previousDir != ""
  ${AndIf} $previousDir != $INSTDIR
  ${AndIf} ${FileExists} "$previousDir\Uninstall.exe"
    DetailPrint "Removing the earlier install in $previousDir"
    ; With _?= it runs in place and is waited for, but leaves itself behind.
    ExecWait '"$previousDir\Uninstall.exe" /S _?=$previousDir' $0
    ${If} $0 != 0
      MessageBox MB_OK|MB_ICONSTOP "The earlier install in $previousDir could not be removed (status $0)." /SD IDOK
      Abort
    ${EndIf}
    Delete "$previousDir\Uninstall.exe"
    RMDir "$previousDir"
    RMDir "$PROGRAMFILES64\${MAKER}"
    StrCpy $previousPathEntry ""
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "${STAGE}/${PRODUCT}.exe"
  File "${STAGE}/rx12-render.exe"
  File "${STAGE}/rx12-snapshot.exe"
  File "${STAGE}/LICENSE.txt"
  File "${STAGE}/Source Sans Pro LICENSE.txt"

  SetOutPath "${VST3_BUNDLE}\Contents\x86_64-win"
  File "${STAGE}/VST3/${PRODUCT}.vst3/Contents/x86_64-win/${PRODUCT}.vst3"

  SetOutPath "${MANUALS}"
  File "${STAGE}/${PRODUCT}.pdf"

  ; The shortcuts start in the program folder.
  SetOutPath "$INSTDIR"
  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\${PRODUCT}.lnk" "$INSTDIR\${PRODUCT}.exe"
  CreateShortcut "${MENU}\${PRODUCT} Manual.lnk" "${MANUALS}\${PRODUCT}.pdf"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://quillfen.com"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PRODUCT}.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${INSTALLED_KIB}
SectionEnd

Section /o "Command-line tools on the PATH" SectionPath
  Call ReadSystemPath
  ${If} $3 != "ok"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The system PATH is missing or longer than ${PATH_LIMIT} characters, which this installer does not edit; it is left unchanged. Add $INSTDIR to it by hand to run rx12-render from any folder." /SD IDOK
    Return
  ${EndIf}
  StrCpy $1 $INSTDIR
  Call PathWithout
  ${If} $2 S!= $0
    ; There already: this installer's own entry is kept as its own; one
    ; the user made stays the user's (the uninstaller leaves it).
    ${If} $previousPathEntry == $INSTDIR
      WriteRegStr HKLM "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
    ${EndIf}
    Return
  ${EndIf}
  ${If} $0 == ""
    StrCpy $2 "$INSTDIR"
  ${Else}
    StrCpy $2 "$0;$INSTDIR"
  ${EndIf}
  StrLen $3 $2
  ${If} $3 > ${PATH_LIMIT}
    MessageBox MB_OK|MB_ICONEXCLAMATION "Adding $INSTDIR would make the system PATH longer than ${PATH_LIMIT} characters, which this installer does not edit; it is left unchanged. Add the folder to it by hand to run rx12-render from any folder." /SD IDOK
    Return
  ${EndIf}
  ClearErrors
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $2
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "The system PATH could not be changed." /SD IDOK
    Return
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  DetailPrint "Added $INSTDIR to the system PATH"
SectionEnd

; Left off in an update: the earlier install's entry goes.
Section "-PathOff"
  ${IfNot} ${SectionIsSelected} ${SectionPath}
  ${AndIf} $previousPathEntry != ""
    StrCpy $1 $previousPathEntry
    Call RemovePathEntry
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${EndIf}
SectionEnd

; After the sections: it selects them by their names.
Function .onInit
  SetRegView 64
  SetShellVarContext all
  ReadRegStr $previousDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $previousPathEntry HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${If} $previousPathEntry != ""
    !insertmacro SelectSection ${SectionPath}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "1"
      !insertmacro SelectSection ${SectionPath}
    ${ElseIf} $1 == "0"
      !insertmacro UnselectSection ${SectionPath}
    ${Else}
      MessageBox MB_OK|MB_ICONSTOP "/PATH= takes 1 or 0, not $1." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${If} $1 != ""
    Call un.RemovePathEntry
  ${EndIf}

  ; Files in use (a running Standalone, a host holding the plug-in) go at
  ; the next restart; their folders then stay, empty.
  Delete "${MENU}\${PRODUCT}.lnk"
  Delete "${MENU}\${PRODUCT} Manual.lnk"
  RMDir "${MENU}"

  Delete /REBOOTOK "${VST3_BUNDLE}\Contents\x86_64-win\${PRODUCT}.vst3"
  RMDir "${VST3_BUNDLE}\Contents\x86_64-win"
  RMDir "${VST3_BUNDLE}\Contents"
  RMDir "${VST3_BUNDLE}"

  Delete /REBOOTOK "${MANUALS}\${PRODUCT}.pdf"
  RMDir "${MANUALS}"

  Delete /REBOOTOK "$INSTDIR\${PRODUCT}.exe"
  Delete /REBOOTOK "$INSTDIR\rx12-render.exe"
  Delete /REBOOTOK "$INSTDIR\rx12-snapshot.exe"
  Delete /REBOOTOK "$INSTDIR\LICENSE.txt"
  Delete /REBOOTOK "$INSTDIR\Source Sans Pro LICENSE.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${MAKER}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${If} ${RebootFlag}
    MessageBox MB_OK|MB_ICONINFORMATION "Some files of ${PRODUCT} are in use; Windows removes them when it restarts." /SD IDOK
  ${EndIf}
SectionEnd
