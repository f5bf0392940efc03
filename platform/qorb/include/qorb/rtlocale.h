// The localisation runtime `rtlocale`: localised texts looked up by their
// English text, localised string resources, and the user-interface language.
// Exported as Vyxl<name> and published by the ordinals given below.
//
// Localisation files. "<BASE>.loc" (a module's base name followed by ".loc",
// as a driver opens it) is searched for as given when it is a path, else in
// the folder named by VYX_LOCALE_DIR and then in the modules folder. The file
// is UTF-8 text, one entry a line:
//     "English text" = "Translation"
// with both texts in double quotes and the escapes \" \\ \n \r \t inside
// them. A line
//     language = 1031
// gives the language id the file translates to. Empty lines and lines
// starting with ';' or '#' are ignored; a line of another form makes the
// open fail with VYX_ERR_BADFORMAT.
// An opened file stays loaded for the life of the process (handles answered
// by the lookup stay valid).
//
// Only the selected localisation answers lookups; with none selected, or for
// a text it does not translate, a text is answered as written.
#pragma once

#include <cstdint>

#include "qorb/vyx.h"
#include "win32/types.h"

// 10 (ours): opens a localisation file by name ("drvcore.loc"); 0, or
// VYX_ERR_NOTFOUND when there is none, VYX_ERR_BADFORMAT when it is not in
// the format above. Opening a name already open answers 0 again.
VYX_EXPORT int32_t VyxlOpenFile(const char* name);
// 11 (ours): selects the localisation of a module by its name (base name,
// case-insensitive; "drvcore", "drvcore.yqn" or a path), or none with null.
// VYX_ERR_NOTFOUND, with none selected, when that module's file is not open.
VYX_EXPORT int32_t VyxlSelect(const char* module);

// 64: the localised form of text: a handle, or 0 when there is none. *size
// receives the bytes needed for the form answered (the translation, or the
// text itself), terminator included.
VYX_EXPORT intptr_t VyxlLookup(const char* text, int32_t* size);
// 67: copies the form of a handle into buffer, at most size bytes, always
// terminated. 0, or VYX_ERR_PARAM for a null buffer or handle.
VYX_EXPORT int32_t VyxlCopy(char* buffer, intptr_t handle, int32_t size);
// 71: the length of the localised form of text, without its terminator.
VYX_EXPORT int32_t VyxlLength(const char* text);
// 70: the localised form of text into buffer (at most size bytes, always
// terminated); answers buffer.
VYX_EXPORT char* VyxlLocalise(char* buffer, const char* text, int32_t size);
// 74: string resource `number` of module in localised form (at most size
// bytes, terminated); its length, or VYX_ERR_NOTFOUND when the module has no
// such string.
VYX_EXPORT int32_t VyxlLoadString(HMODULE module, int32_t number, char* buffer, int32_t size);
// 20: the version text of a module (string 128; a negated number is taken
// as the same number), as 74.
VYX_EXPORT int32_t VyxlVersionText(HMODULE module, int32_t number, char* buffer, int32_t size);
// 61: the user-interface language: the selected localisation's language
// when it gives one, else the user's default language.
VYX_EXPORT uint16_t VyxlLanguage();
// 68: replaces the caption of a dialog window and the text of each window
// inside it by its localised form (a text without one stays); 0, or
// VYX_ERR_PARAM for a window that does not exist.
VYX_EXPORT int32_t VyxlLocaliseDialog(intptr_t window);
// 21: runs the modal dialog `name` of module (DialogBoxParam) with parent,
// dialog procedure and parameter, localising its texts (68) when it starts:
// the procedure sees WM_INITDIALOG, with its parameter, after the texts were
// localised. Answers what DialogBoxParam answers (-1 for a missing template).
VYX_EXPORT intptr_t VyxlDialogBox(HMODULE module, const char* name, intptr_t parent, intptr_t procedure, intptr_t parameter);
