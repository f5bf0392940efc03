// The ordinal table of filenamer: other modules (filedialogs) bind its
// exports by these numbers.
#include "filenamer/filenamer.h"
#include "win32/module.h"

// Pairs each export name with the number its callers bind, so renumbering an entry sends them to
// another function. Ordinals 1 and 13 have no entry. The last four are the template builder's
// calls: XXXNew first, XXXAdd per sample, XXXScheme, then XXXFree.
VYX_ORDINAL_TABLE({2, "VyxNameFile"}, {3, "VyxNameMakeDir"}, {4, "VyxNameSetAsciiTag"}, {5, "VyxNameGetAsciiTag"},
                  {6, "VyxNameSave"}, {7, "VyxNameLoad"}, {8, "VyxNameMakeName"}, {9, "VyxNameTranslateSchema"},
                  {10, "VyxNameValidateName"}, {11, "VyxNameValidateNameTag"}, {12, "VyxNameSchemaDlg"}, {14, "VyxNameInit"},
                  {15, "VyxNameDone"}, {16, "VyxNameValidateNameEx"}, {17, "VyxNameSetLongTag"},
                  {18, "VyxNameGetLongTag"}, {19, "VyxNameFileEx"}, {20, "VyxNameMakeNameEx"}, {21, "VyxNameSchema0DlgProc"},
                  {22, "VyxNameSchema1DlgProc"}, {23, "XXXNew"},
                  {24, "XXXFree"}, {25, "XXXAdd"}, {26, "XXXScheme"});
