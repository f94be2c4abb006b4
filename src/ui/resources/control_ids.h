// Control ids of the progress dialog PATCHDLG, the one list for the resource
// script, the window code, the POSIX body's model of the dialog and the
// programs that look at the dialog from outside. Plain #defines: the resource
// compiler's preprocessor takes nothing else.
#ifndef UPDATE_UI_RESOURCES_CONTROL_IDS_H
#define UPDATE_UI_RESOURCES_CONTROL_IDS_H

#define ID_PATH_LINE 900
#define ID_PERCENT_LABEL 901
#define ID_SIZE_LINE 902
#define ID_DESCRIPTION_LINE 903
#define ID_PROGRESS_BAR 1000

#endif
