; The Windows installer of ZEM: zempc.exe in Program Files, a Start-menu folder with ZEM and its
; uninstaller, and an entry in Apps & features. Built by scripts/build-windows-installer.sh:
;
;   makensis -DZEMPC_EXE=<zempc.exe> -DVERSION=<x.y> -DOUTFILE=<setup exe> zem.nsi
;
; The user's settings (HKEY_CURRENT_USER\Software\ZEM) are the user's: the uninstaller leaves them.
; A 64-bit installer for a 64-bit program: it needs no 32-bit side of Windows (nor of Wine).
Target amd64-unicode
SetCompressor /SOLID lzma

!include "x64.nsh"

!ifndef ZEMPC_EXE
  !error "ZEMPC_EXE names no zempc.exe"
!endif
!ifndef VERSION
  !define VERSION "0.0"
!endif
!ifndef OUTFILE
  !define OUTFILE "zem-setup.exe"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZEM"

Name "ZEM ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\ZEM"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "ZEM needs 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "ZEM"
  SetOutPath "$INSTDIR"
  File "/oname=zempc.exe" "${ZEMPC_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; For every user of the machine, as Program Files is.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\ZEM"
  CreateShortcut "$SMPROGRAMS\ZEM\ZEM.lnk" "$INSTDIR\zempc.exe"
  CreateShortcut "$SMPROGRAMS\ZEM\Uninstall ZEM.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "ZEM"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zempc.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\zempc.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  SetShellVarContext all
  Delete "$SMPROGRAMS\ZEM\ZEM.lnk"
  Delete "$SMPROGRAMS\ZEM\Uninstall ZEM.lnk"
  RMDir "$SMPROGRAMS\ZEM"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
