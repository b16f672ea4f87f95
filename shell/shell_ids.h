// Identifiers of the main window's controls and commands, and the names of
// the program's resources. Read by the C++ compiler and by the resource
// compiler (vexlor.rc), so it holds nothing but #define lines.
#ifndef VEXLOR_SHELL_SHELL_IDS_H
#define VEXLOR_SHELL_SHELL_IDS_H

// Controls. The labels have no identifier of their own.
#define ID_NO_CONTROL_ID (-1)
#define ID_FILE_EDIT 1000
#define ID_PAGE_FROM_EDIT 1010
#define ID_PAGE_TO_EDIT 1020
#define ID_OUTLINE_CHECK 1030

// Commands; the three push buttons carry the identifier of theirs.
#define CMD_EXIT 2010
#define CMD_BROWSE 2020
#define CMD_EXTRACT 2030
#define CMD_HELP 2040
#define CMD_ABOUT 2050
// The check item "PNG instead of BMP" of the File menu.
#define CMD_PNG_OUTPUT 2060

// Resource names (the resource compiler stores them in upper case; the
// look-up ignores case).
#define RES_ICON_NAME "VEXLORICON"
#define RES_MENU_JAPANESE "Vexlor"
#define RES_MENU_ENGLISH "VexlorE"
#define RES_ACCELERATORS "VexlorKeys"

#endif
