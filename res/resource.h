// Resource ids of Dockhand.dll.
#pragma once

#define IDD_PROGRESS    21028
#define IDC_PROGRESS    20123
#define IDC_STATUS1     20126
#define IDC_STATUS2     20127
