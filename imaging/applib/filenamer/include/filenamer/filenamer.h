// filenamer: the file naming engine of the scanning applications and its
// schema dialogs.
//
// A naming context is a tag set of the tag library `rttags`: every setting
// and every result is a tag of the set (the table below). An application
// makes one with VyxNameInit, sets the schema (VyxNameTranslateSchema, or the
// dialog VyxNameSchemaDlg), the root, prefix and suffix, and then asks for the
// name of each page (VyxNameMakeNameEx): FileName, TempName and DirName hold
// the result.
//
// Schemas. "$" marks root characters, a run of "#" a page-number field of
// that many digits ("$$$$####.###"); or a printf-style pattern followed by
// ',' and an argument list ("%04d\%s-%03d,p/50*50+1,r,p"). ';' separates the
// front side from the back side; a schema without one serves both sides.
// Argument lists: at most 8 arguments; `r` the root, a "quoted" text, or an
// integer expression of numbers, `p` (page), `b` (batch) and + - * /
// evaluated from left to right.
//
// Results are 0 or a negative error code unless said otherwise. Every
// export is also published under its ordinal (the numbers below), by which
// other modules bind it.
//
// 64-bit: the callback tags and the values passed to the callbacks
// (NameVarCallback, NameVarUser, NameListCallback, NameListUser,
// NameInsertCallback, NameInsertUser, NameWriteCallback, NameReadCallback,
// NameProfileUser) hold pointer-sized values; VyxNameSetLongTag and
// VyxNameGetLongTag carry them whole. Every other number tag keeps 32-bit
// values. No address is ever written to an INI file.
#pragma once

#include <cstdint>

#include "win32/types.h"

#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

struct VyxtTagSet;
// The naming context: the tag set that holds it.
typedef VyxtTagSet* VYXNAMECTX;
// A name-template builder (XXXNew).
struct VyxNameBuilder;

// Tags of the naming context (text tags unless marked).
inline constexpr int32_t NamePrefix = 4096;         // directory put before every name
inline constexpr int32_t NameSuffix = 4097;         // extension of the final name, dot included
inline constexpr int32_t NameTempSuffix = 4098;     // extension of the temporary name
inline constexpr int32_t NamePatternFront = 4099;   // pattern of front pages
inline constexpr int32_t NamePatternBack = 4100;    // pattern of back pages
inline constexpr int32_t NameVariableFront = 4101;  // argument list of the front pattern
inline constexpr int32_t NameVariableBack = 4102;   // argument list of the back pattern
inline constexpr int32_t NamePage = 4103;           // number: page used when a call passes 0
inline constexpr int32_t FileName = 4104;           // result: the file name
inline constexpr int32_t TempName = 4105;           // result: the temporary file name
inline constexpr int32_t DirName = 4106;            // result: the directory of FileName
inline constexpr int32_t NameFileRoot = 4107;       // the root, argument `r`
inline constexpr int32_t NameSchema = 4108;         // the schema as the user entered it
inline constexpr int32_t NameVarCallback = 4109;    // address: VyxNameVarProc, 0 = none
inline constexpr int32_t NameVarUser = 4110;        // address: passed to it
inline constexpr int32_t NameLongNames = 4111;      // number: 1 long names, 0 8.3 names
inline constexpr int32_t NameListCallback = 4113;   // address: VyxNameListProc
inline constexpr int32_t NameListUser = 4114;       // address: passed to it
inline constexpr int32_t NameSchemaKind = 4115;     // number: dialog template 100 + kind
inline constexpr int32_t NameInsertCallback = 4116; // address: VyxNameInsertProc
inline constexpr int32_t NameInsertUser = 4117;     // address: passed to it
inline constexpr int32_t NameWriteCallback = 4118;  // address: VyxNameWriteProc
inline constexpr int32_t NameReadCallback = 4119;   // address: VyxNameReadProc
inline constexpr int32_t NameProfileUser = 4120;    // address: passed to 4118 and 4119
// While a schema dialog is open, tag + 30 holds a copy of each of the twelve
// schema keys' tags (4126 to 4132, 4134 to 4138).
inline constexpr int32_t NameBackupOffset = 30;

// Errors of the engine.
inline constexpr int32_t VYX_ERR_NAMEEXPR = -4408;      // bad expression or pattern conversion
inline constexpr int32_t VYX_ERR_NAMEPREFIX = -4451;    // the prefix leaves no room for the separator
inline constexpr int32_t VYX_ERR_NAMEDIVZERO = -4463;   // division by zero in an argument
inline constexpr int32_t VYX_ERR_NAMEMKDIR = -4505;     // a directory cannot be created
inline constexpr int32_t VYX_ERR_NAMEINVALID = -4506;   // no valid name can be generated
inline constexpr int32_t VYX_ERR_NAMEINIWRITE = -4532;  // an INI key cannot be written
inline constexpr int32_t VYX_ERR_NAMEINIKEY = -4533;    // the INI section lacks a required key

// Callbacks an application installs in the address tags.
// NameVarCallback: (argument list, buffer, 1024, page - 1, batch, 0,
// NameVarUser); non-zero means the buffer holds a rewritten list.
typedef int32_t (*VyxNameVarProc)(const char* list, char* buffer, int32_t size, int32_t page, int32_t batch,
                                  int32_t reserved, intptr_t user);
// NameReadCallback: reads a schema-list key in place of the INI file, as
// GetPrivateProfileString does (answers the characters copied).
typedef uint32_t (*VyxNameReadProc)(const char* section, const char* key, const char* fallback, char* buffer,
                                    uint32_t size, intptr_t user);
// NameWriteCallback: writes a key, or removes it when text is null; non-zero
// on success.
typedef int32_t (*VyxNameWriteProc)(const char* section, const char* key, const char* text, intptr_t user);
// NameListCallback: fills the list box `list` of the pattern dialog and its
// label `label`.
typedef int32_t (*VyxNameListProc)(HWND dialog, int32_t list, int32_t label, intptr_t user);
// NameInsertCallback: answers 0 and a non-empty text (of at most size
// bytes) to insert a value reference.
typedef int32_t (*VyxNameInsertProc)(HWND dialog, char* buffer, int32_t size, intptr_t user);

VYX_EXPORT int32_t VyxNameFile(VYXNAMECTX ctx, int32_t page);                                          // 2
VYX_EXPORT int32_t VyxNameMakeDir(VYXNAMECTX ctx);                                                     // 3
VYX_EXPORT int32_t VyxNameSetAsciiTag(VYXNAMECTX ctx, int32_t tag, const char* text);                  // 4
VYX_EXPORT int32_t VyxNameGetAsciiTag(VYXNAMECTX ctx, int32_t tag, int32_t size, char* buffer);        // 5
VYX_EXPORT int32_t VyxNameSave(VYXNAMECTX ctx, const char* iniFile, const char* section);              // 6
VYX_EXPORT int32_t VyxNameLoad(VYXNAMECTX ctx, const char* iniFile, const char* section);              // 7
VYX_EXPORT int32_t VyxNameMakeName(VYXNAMECTX ctx, int32_t batch, const char* root, int32_t page);      // 8
VYX_EXPORT int32_t VyxNameTranslateSchema(VYXNAMECTX ctx, const char* schema);                         // 9
// 1 when the name is valid under the 8.3 rule, else 0.
VYX_EXPORT uint8_t VyxNameValidateName(const char* name);                                              // 10
VYX_EXPORT int32_t VyxNameValidateNameTag(VYXNAMECTX ctx, int32_t tag);                                // 11
// The modal schema dialog: 0 after OK, VYX_ERR_CANCEL after Cancel.
// flags bit 0: the application scans single-sided batches only.
VYX_EXPORT int32_t VyxNameSchemaDlg(VYXNAMECTX ctx, HWND parent, const char* root, const char* iniFile,
                                    const char* section, int32_t flags);                               // 12
VYX_EXPORT int32_t VyxNameInit(VYXNAMECTX* ctx);                                                       // 14
VYX_EXPORT int32_t VyxNameDone(VYXNAMECTX ctx);                                                        // 15
// 1 valid, 0 invalid, under the context's NameLongNames.
VYX_EXPORT int32_t VyxNameValidateNameEx(VYXNAMECTX ctx, const char* name);                            // 16
VYX_EXPORT int32_t VyxNameSetLongTag(VYXNAMECTX ctx, int32_t tag, intptr_t value);                     // 17
VYX_EXPORT int32_t VyxNameGetLongTag(VYXNAMECTX ctx, int32_t tag, intptr_t* value);                    // 18
VYX_EXPORT int32_t VyxNameFileEx(VYXNAMECTX ctx, int32_t page);                                        // 19
VYX_EXPORT int32_t VyxNameMakeNameEx(VYXNAMECTX ctx, int32_t batch, const char* root, int32_t page);    // 20
VYX_EXPORT INT_PTR VyxNameSchema0DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);      // 21
VYX_EXPORT INT_PTR VyxNameSchema1DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);      // 22
VYX_EXPORT int32_t XXXNew(VyxNameBuilder** builder);                                                   // 23
VYX_EXPORT int32_t XXXFree(VyxNameBuilder* builder);                                                   // 24
// 0, or -1 when the sample does not fit the samples before it.
VYX_EXPORT int32_t XXXAdd(VyxNameBuilder* builder, const char* sample);                                // 25
// Writes the learned schema into output (which holds at least
// VYX_NAME_SCHEMA_MAX bytes) and, when ctx is given, into NameSchema, and
// translates it; 0, or -1 when the samples make no progression.
VYX_EXPORT int32_t XXXScheme(VyxNameBuilder* builder, char* output, intptr_t reserved, VYXNAMECTX ctx);  // 26

// The longest schema text with its terminator.
inline constexpr int32_t VYX_NAME_SCHEMA_MAX = 1024;
