// The ordinal table of filedialogs.
#include "filedialogs/filedialogs.h"
#include "win32/module.h"

// Each entry ties an ordinal to an exported name. Callers that import by number rely on the
// pairing, so 2 to 15 must keep their names.
VYX_ORDINAL_TABLE({2, "VyxFileOpenDialog"}, {3, "VyxFileSaveDialog"}, {4, "VyxFileGetInit"}, {5, "VyxFileGetDone"},
                  {6, "VyxFileGetNext"}, {7, "FileOpenHookProc"}, {8, "FileSaveHookProc"},
                  {9, "VyxFileSaveDocDialog"}, {10, "FileSaveDocHookProc"}, {11, "FileOpenDocHookProc"},
                  {12, "VyxFileOpenDocDialog"}, {13, "VyxFileDocNameInit"}, {14, "VyxFileDocNameDone"},
                  {15, "VyxFileDocNameNext"});
