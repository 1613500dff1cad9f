; KR905-setup-x64.exe and KR905-setup-x86.exe: install the status service
; KR905HOST.exe (registered with the service control manager, automatic start,
; started), its event-log source, the status monitor KR905MON.exe with the driver
; kit where the monitor finds it, and Start-menu entries; the uninstaller takes all
; of it away again. /S installs and uninstalls silently.
;
; One script for both: BITS (64 or 32) chooses the installer's own bitness, and
; with it the Program Files folder, the registry view and the printer driver
; directory. Installer, programs and kit of one installation share one bitness:
; the 64-bit installer takes the x86_64 tree's files, the 32-bit one the i686
; tree's.
;
; Built by installer/CMakeLists.txt with makensis; the build tree's files come in
; as defines: BITS, HOST_EXE, MONITOR_EXE, OUTFILE, VERSION, PRODUCT, and for each
; part of the driver kit that the tree has built: KIT_AN, KIT_PC, KIT_DI, KIT_UI
; (next to the monitor, which loads them by plain name), KIT_RS, KIT_HELP (into the
; printer driver's directory, where the monitor looks for them).

!ifndef BITS
  !error "BITS (64 or 32) is not defined"
!endif
!if "${BITS}" == "64"
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
!else if "${BITS}" == "32"
  Target x86-unicode
  !define PROGRAM_FILES "$PROGRAMFILES32"
!else
  !error "BITS is ${BITS}: 64 or 32 expected"
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include LogicLib.nsh

!define SERVICE "KR905 Status Monitor Service"
!define SERVICE_DESCRIPTION "Reads the status of KR905 label printers on USB and network ports for the status monitors."
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define EVENTLOG_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\${SERVICE}"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\${SERVICE}"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"

; Service control manager values.
!define SC_MANAGER_ALL_ACCESS 0xF003F
!define SERVICE_ALL_ACCESS 0xF01FF
!define SERVICE_WIN32_OWN_PROCESS 0x10
!define SERVICE_AUTO_START 2
!define SERVICE_ERROR_NORMAL 1
!define SERVICE_CONTROL_STOP 1
!define SERVICE_STOPPED 1
!define SERVICE_RUNNING 4
!define ERROR_SERVICE_ALREADY_RUNNING 1056
!define SYNCHRONIZE 0x100000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\KR905"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The driver directory of version-3 printer drivers, where the driver's files lie.
Var DriverDir

; The uninstall record lies in the registry view of the installer's bitness, so a
; 32-bit and a 64-bit installation each have their own. The service, its key and
; its event-log source are not split by view: one computer has one of each.
Function .onInit
  SetRegView ${BITS}
FunctionEnd

Function un.onInit
  SetRegView ${BITS}
FunctionEnd

; Shows (or, silent, only logs) why the installation cannot go on and ends it
; with exit code 2.
!macro Fail text
  DetailPrint "${text}"
  MessageBox MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

; ---- the service, for the installer and the uninstaller ---------------------------

!macro ServiceFunctions un
; Waits up to 30 s until the service (handle $1) reports state $R0.
; Out: $R1 the last state read (0 when the query failed).
Function ${un}WaitForServiceState
  System::Call '*(i 0, i 0, i 0, i 0, i 0, i 0, i 0) p .r9'
  StrCpy $R2 0
  ${Do}
    StrCpy $R1 0
    System::Call 'advapi32::QueryServiceStatus(p r1, p r9) i .r8'
    ${If} $8 <> 0
      System::Call '*$9(i, i .R1)'
    ${EndIf}
    ${If} $R1 = $R0
    ${OrIf} $R2 >= 120
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $R2 $R2 + 1
  ${Loop}
  System::Free $9
FunctionEnd

; Stops the service if it is registered and runs, and waits until its process has
; ended (so that its program can be replaced or removed).
; Out: $0 the manager handle and $1 the service handle (0 when the service is not
; registered); the caller closes both.
Function ${un}StopStatusService
  StrCpy $1 0
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i ${SC_MANAGER_ALL_ACCESS}) p .r0 ?e'
  Pop $2
  ${If} $0 = 0
    !insertmacro Fail "The service control manager cannot be opened (error $2)."
  ${EndIf}
  System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE}", i ${SERVICE_ALL_ACCESS}) p .r1'
  ${If} $1 = 0
    Return
  ${EndIf}
  ; The process id first: the stopped report comes before the process ends.
  System::Call '*(i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0) p .r9'
  StrCpy $3 0
  StrCpy $4 0
  System::Call 'advapi32::QueryServiceStatusEx(p r1, i 0, p r9, i 36, *i .r5) i .r8'
  ${If} $8 <> 0
    System::Call '*$9(i, i .r4, i, i, i, i, i, i .r3)'
  ${EndIf}
  System::Free $9
  ${If} $4 = ${SERVICE_STOPPED}
    Return
  ${EndIf}
  DetailPrint "Stopping ${SERVICE}"
  StrCpy $6 0
  ${If} $3 <> 0
    System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r3) p .r6'
  ${EndIf}
  System::Call '*(i 0, i 0, i 0, i 0, i 0, i 0, i 0) p .r9'
  System::Call 'advapi32::ControlService(p r1, i ${SERVICE_CONTROL_STOP}, p r9) i .r8'
  System::Free $9
  StrCpy $R0 ${SERVICE_STOPPED}
  Call ${un}WaitForServiceState
  ${If} $6 <> 0
    System::Call 'kernel32::WaitForSingleObject(p r6, i 15000) i .r8'
    System::Call 'kernel32::CloseHandle(p r6)'
  ${EndIf}
  ${If} $R1 <> ${SERVICE_STOPPED}
    DetailPrint "${SERVICE} did not report its stop."
  ${EndIf}
FunctionEnd
!macroend

!insertmacro ServiceFunctions ""
!insertmacro ServiceFunctions "un."

; Registers KR905HOST.exe of $INSTDIR as the service (or points an earlier
; registration at it), with automatic start, and starts it.
Function InstallStatusService
  Call StopStatusService
  StrCpy $2 '"$INSTDIR\KR905HOST.exe"'
  ${If} $1 = 0
    DetailPrint "Registering ${SERVICE}"
    System::Call 'advapi32::CreateServiceW(p r0, w "${SERVICE}", w "${SERVICE}", i ${SERVICE_ALL_ACCESS}, \
        i ${SERVICE_WIN32_OWN_PROCESS}, i ${SERVICE_AUTO_START}, i ${SERVICE_ERROR_NORMAL}, w r2, \
        p 0, p 0, p 0, p 0, p 0) p .r1 ?e'
    Pop $3
    ${If} $1 = 0
      System::Call 'advapi32::CloseServiceHandle(p r0)'
      !insertmacro Fail "${SERVICE} cannot be registered (error $3)."
    ${EndIf}
  ${Else}
    DetailPrint "Updating the registration of ${SERVICE}"
    System::Call 'advapi32::ChangeServiceConfigW(p r1, i ${SERVICE_WIN32_OWN_PROCESS}, i ${SERVICE_AUTO_START}, \
        i ${SERVICE_ERROR_NORMAL}, w r2, p 0, p 0, p 0, p 0, p 0, w "${SERVICE}") i .r8 ?e'
    Pop $3
    ${If} $8 = 0
      System::Call 'advapi32::CloseServiceHandle(p r1)'
      System::Call 'advapi32::CloseServiceHandle(p r0)'
      !insertmacro Fail "${SERVICE} cannot be registered again (error $3)."
    ${EndIf}
  ${EndIf}
  ; SERVICE_DESCRIPTIONW: one string pointer (a w member of a System struct is one).
  System::Call '*(w "${SERVICE_DESCRIPTION}") p .r9'
  System::Call 'advapi32::ChangeServiceConfig2W(p r1, i 1, p r9) i .r8'
  System::Free $9

  DetailPrint "Starting ${SERVICE}"
  System::Call 'advapi32::StartServiceW(p r1, i 0, p 0) i .r8 ?e'
  Pop $3
  ${If} $8 = 0
  ${AndIf} $3 <> ${ERROR_SERVICE_ALREADY_RUNNING}
    System::Call 'advapi32::CloseServiceHandle(p r1)'
    System::Call 'advapi32::CloseServiceHandle(p r0)'
    !insertmacro Fail "${SERVICE} cannot be started (error $3)."
  ${EndIf}
  StrCpy $R0 ${SERVICE_RUNNING}
  Call WaitForServiceState
  System::Call 'advapi32::CloseServiceHandle(p r1)'
  System::Call 'advapi32::CloseServiceHandle(p r0)'
  ${If} $R1 <> ${SERVICE_RUNNING}
    !insertmacro Fail "${SERVICE} did not start (state $R1)."
  ${EndIf}
FunctionEnd

; ---- the installation folder --------------------------------------------------

; Only SYSTEM and Administrators may change what is installed: the service runs
; KR905HOST.exe as LocalSystem, and every user's logon may start KR905MON.exe with
; the libraries beside it. Whatever folder was chosen (the page or /D=), it gets
; an access list of its own that inherits nothing from its parent: SYSTEM and
; Administrators full control, Users read and execute, owner Administrators. The
; files written into it afterwards inherit that list.
!define INSTALL_FOLDER_SDDL "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
!define SE_FILE_OBJECT 1
!define OWNER_SECURITY_INFORMATION 1
!define DACL_SECURITY_INFORMATION 4
!define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000

Function ProtectInstallFolder
  CreateDirectory "$INSTDIR"
  StrCpy $8 "${INSTALL_FOLDER_SDDL}"
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r8, i 1, *p .r0, p 0) i .r1 ?e'
  Pop $3
  ${If} $1 = 0
    !insertmacro Fail "The access list for $INSTDIR cannot be made (error $3)."
  ${EndIf}
  System::Call 'advapi32::GetSecurityDescriptorOwner(p r0, *p .r4, *i .r5) i .r1'
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r0, *i .r5, *p .r6, *i .r7) i .r2'
  IntOp $9 ${PROTECTED_DACL_SECURITY_INFORMATION} | ${DACL_SECURITY_INFORMATION}
  IntOp $9 $9 | ${OWNER_SECURITY_INFORMATION}
  StrCpy $3 -1
  ${If} $1 <> 0
  ${AndIf} $2 <> 0
    System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i ${SE_FILE_OBJECT}, i r9, p r4, p 0, p r6, p 0) i .r3'
  ${EndIf}
  System::Call 'kernel32::LocalFree(p r0)'
  ${If} $3 <> 0
    !insertmacro Fail "The installation folder $INSTDIR cannot be protected (error $3)."
  ${EndIf}
FunctionEnd

; ---- the driver directory -----------------------------------------------------

; A kit file for the driver directory. A file of that name that this product did
; not put there (the printer driver's own) stays as it is, and so does it at
; uninstall; `record` in the uninstall key says whether the file is ours.
!macro InstallDriverFile source name record
  ReadRegDWORD $5 HKLM "${UNINSTALL_KEY}" "${record}"
  ${If} ${FileExists} "$DriverDir\${name}"
  ${AndIf} $5 <> 1
    DetailPrint "$DriverDir\${name} is the printer driver's own: kept"
    StrCpy $5 0
  ${Else}
    File "/oname=${name}" "${source}"
    StrCpy $5 1
  ${EndIf}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "${record}" $5
!macroend

!macro RemoveDriverFile name record
  ReadRegDWORD $5 HKLM "${UNINSTALL_KEY}" "${record}"
  ${If} $5 = 1
    Delete /REBOOTOK "$DriverDir\${name}"
  ${EndIf}
!macroend

; ---- installation ------------------------------------------------------------

Section "Install"
  SetShellVarContext all

  ; The version-3 driver directory of the printer drivers of the installer's own
  ; platform (no environment named: the caller's), x64\3 or W32X86\3: the
  ; monitor, of the same bitness, finds its printer's driver files there.
  System::Call 'winspool.drv::GetPrinterDriverDirectoryW(p 0, p 0, i 1, w .r0, i ${NSIS_MAX_STRLEN}, *i .r1) i .r2 ?e'
  Pop $3
  ${If} $2 = 0
    !insertmacro Fail "The printer driver directory cannot be found (error $3)."
  ${EndIf}
  StrCpy $DriverDir "$0\3"

  ; A running service of an earlier installation holds its program.
  Call StopStatusService
  ${If} $1 <> 0
    System::Call 'advapi32::CloseServiceHandle(p r1)'
  ${EndIf}
  System::Call 'advapi32::CloseServiceHandle(p r0)'

  Call ProtectInstallFolder
  SetOutPath "$INSTDIR"
  File "/oname=KR905HOST.exe" "${HOST_EXE}"
  File "/oname=KR905MON.exe" "${MONITOR_EXE}"
!ifdef KIT_AN
  File "/oname=KR905AN.dll" "${KIT_AN}"
!endif
!ifdef KIT_PC
  File "/oname=KR905PC.dll" "${KIT_PC}"
!endif
!ifdef KIT_DI
  File "/oname=KR905DI.dll" "${KIT_DI}"
!endif
!ifdef KIT_UI
  File "/oname=KR905UI.dll" "${KIT_UI}"
!endif
  WriteUninstaller "$INSTDIR\Uninstall.exe"

!ifdef KIT_RS | KIT_HELP
  CreateDirectory "$DriverDir"
  SetOutPath "$DriverDir"
!endif
!ifdef KIT_RS
  !insertmacro InstallDriverFile "${KIT_RS}" KR905RS.dll ResourceLibraryInstalled
!endif
!ifdef KIT_HELP
  !insertmacro InstallDriverFile "${KIT_HELP}" KR905SH.chm HelpFileInstalled
!endif
  SetOutPath "$INSTDIR"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DriverFilesLocation" "$DriverDir"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The service's events: its own program holds the message table.
  WriteRegExpandStr HKLM "${EVENTLOG_KEY}" "EventMessageFile" "$INSTDIR\KR905HOST.exe"
  WriteRegDWORD HKLM "${EVENTLOG_KEY}" "TypesSupported" 7

  CreateDirectory "${MENU_FOLDER}"
!ifdef KIT_HELP
  CreateShortcut "${MENU_FOLDER}\KR905 Status Monitor Help.lnk" "$DriverDir\KR905SH.chm"
!endif
  CreateShortcut "${MENU_FOLDER}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"

  Call InstallStatusService
SectionEnd

; ---- uninstallation ----------------------------------------------------------

Section "Uninstall"
  SetShellVarContext all

  ; The service and its event-log source go only while they name this
  ; installation's program: an installation of the other bitness on this computer
  ; may have taken them over since, and they are its own now.
  ReadRegStr $R3 HKLM "${SERVICE_KEY}" "ImagePath"
  ${If} $R3 == ""
  ${OrIf} $R3 == '"$INSTDIR\KR905HOST.exe"'
    Call un.StopStatusService
    ${If} $1 <> 0
      DetailPrint "Deleting ${SERVICE}"
      System::Call 'advapi32::DeleteService(p r1) i .r8 ?e'
      Pop $3
      ${If} $8 = 0
        DetailPrint "${SERVICE} cannot be deleted (error $3)."
        SetErrorLevel 2
      ${EndIf}
      System::Call 'advapi32::CloseServiceHandle(p r1)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r0)'
  ${Else}
    DetailPrint "${SERVICE} runs $R3 of another installation: kept"
  ${EndIf}
  ReadRegStr $R3 HKLM "${EVENTLOG_KEY}" "EventMessageFile"
  ${If} $R3 == ""
  ${OrIf} $R3 == "$INSTDIR\KR905HOST.exe"
    DeleteRegKey HKLM "${EVENTLOG_KEY}"
  ${Else}
    DetailPrint "The event source of ${SERVICE} reads $R3 of another installation: kept"
  ${EndIf}

  ReadRegStr $DriverDir HKLM "${UNINSTALL_KEY}" "DriverFilesLocation"
  ${If} $DriverDir != ""
    !insertmacro RemoveDriverFile KR905RS.dll ResourceLibraryInstalled
    !insertmacro RemoveDriverFile KR905SH.chm HelpFileInstalled
  ${EndIf}

  Delete "${MENU_FOLDER}\KR905 Status Monitor Help.lnk"
  Delete "${MENU_FOLDER}\Uninstall ${PRODUCT}.lnk"
  RMDir "${MENU_FOLDER}"

  ; A monitor that still runs holds its program and the kit: those files go at
  ; the next restart.
  Delete /REBOOTOK "$INSTDIR\KR905HOST.exe"
  Delete /REBOOTOK "$INSTDIR\KR905MON.exe"
  Delete /REBOOTOK "$INSTDIR\KR905AN.dll"
  Delete /REBOOTOK "$INSTDIR\KR905PC.dll"
  Delete /REBOOTOK "$INSTDIR\KR905DI.dll"
  Delete /REBOOTOK "$INSTDIR\KR905UI.dll"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
