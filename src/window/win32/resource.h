// The identifiers of the window's resources: its dialog, its controls, its
// strings and its icon. Shared by window.rc and the C++ code.
#pragma once

#define IDI_APP 1
#define IDD_MAIN 100
#define IDA_MAIN 101

#define IDC_GAMES_LABEL 1001
#define IDC_GAMES 1002
#define IDC_PAGE_TEXT 1003
#define IDC_SAVES_LABEL 1004
#define IDC_SAVES 1005
#define IDC_PROGRESS 1006
#define IDC_REPORT 1007
#define IDC_BACKUP 1010
#define IDC_REFRESH 1011
#define IDC_OPEN_COPY 1012
#define IDC_OPEN_FOLDER 1013
#define IDC_MOVE 1014
#define IDD_MOVE 102
#define IDC_MOVE_LABEL 1101
#define IDC_MOVE_TEXT 1102
#define IDC_MOVE_CHOICES_LABEL 1103
#define IDC_MOVE_CHOICES 1104
#define IDC_MOVE_GO 1105
#define IDC_MOVE_OTHER 1106
#define IDC_MOVE_AGAIN 1107
#define IDC_MOVE_UNDO 1108
// IDCANCEL (2) is the Cancel button: Esc presses it.

#define IDS_TITLE 2001
#define IDS_COL_GAME 2002
#define IDS_COL_USER 2003
#define IDS_COL_SAVES 2004
#define IDS_COL_SIZE 2005
#define IDS_COL_NEWEST 2006
#define IDS_COL_STATE 2007
#define IDS_COL_SAVE_NAME 2008
#define IDS_COL_SAVE_SIZE 2009
#define IDS_PICK_BACKUP 2010
#define IDS_PICK_STORE 2011
#define IDS_READING 2012
#define IDS_CLOSE_DURING_BACKUP 2013
#define IDS_ALREADY_RUNNING 2014
#define IDS_GAMES_LIST_NAME 2015
#define IDS_SAVES_LIST_NAME 2016
#define IDS_PROGRESS_NAME 2017
#define IDS_REPORT_NAME 2018
#define IDS_PICK_MOVE_FOLDER 2019
#define IDS_MOVE_CANCEL 2020
#define IDS_MOVE_CLOSE 2021
