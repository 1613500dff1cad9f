// Control and string ids of KR905UI.dll's cleaning dialog (shared by the code
// and the resource script).
#pragma once

#define IDD_CLEANING 200
#define IDC_CLEANING_TEXT 201
#define IDC_CLEANING_PRINTER 202
#define IDC_CLEANING_RESULT 203
#define IDC_CLEANING_START 204

#define IDS_CLEANING_SENT 300
#define IDS_CLEANING_FAILED 301
#define IDS_CLEANING_CONFIRM 302
