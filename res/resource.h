// Resource ids of the updater's executable, shared by the resource script and
// the Win32 dialog code. The control ids are the ones the wizard's view names.
#pragma once

#define IDD_UPDATER_DIALOG 102
#define IDI_UPDATER 128

#define IDC_LOG_LIST 1001
#define IDC_NEXT 1002
#define IDC_STATUS_TEXT 1003
#define IDC_TITLE_TEXT 1004
#define IDC_INSTALL_COMBO 1005
#define IDC_PATH_EDIT 1006
#define IDC_BROWSE 1007
#define IDC_OVERALL_BAR 1008
#define IDC_PHASE_BAR 1010
