// Resources: string tables, binary and custom resources and version records
// compiled into each module at build time (tools/rescomp.py) and found through
// the module's HMODULE, also for modules loaded as data files.
//
// Lookups follow Windows: a type or name is a text (compared without regard
// to case) or a 16-bit id (MAKEINTRESOURCE). FindResource and FindResourceEx
// with the neutral language prefer the neutral language (0x0000, then
// 0x0400 and 0x0800), then US English, then the first language present;
// FindResourceEx with another language takes that language, else its primary
// language with the neutral sub-language, else the neutral language.
// Failures set ERROR_RESOURCE_DATA_NOT_FOUND (no resources at all),
// ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND or
// ERROR_RESOURCE_LANG_NOT_FOUND.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "win32/types.h"

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_FONTDIR MAKEINTRESOURCEA(7)
#define RT_FONT MAKEINTRESOURCEA(8)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEA(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)
#define RT_HTML MAKEINTRESOURCEA(23)
#define RT_MANIFEST MAKEINTRESOURCEA(24)

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01

#define VS_VERSION_INFO 1
#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VS_FF_DEBUG 0x00000001u
#define VS_FF_PRERELEASE 0x00000002u
#define VS_FF_PATCHED 0x00000004u
#define VS_FF_PRIVATEBUILD 0x00000008u
#define VS_FF_INFOINFERRED 0x00000010u
#define VS_FF_SPECIALBUILD 0x00000020u
#define VOS_UNKNOWN 0x00000000u
#define VOS_NT 0x00040000u
#define VOS__WINDOWS32 0x00000004u
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u
#define VFT_DRV 0x00000003u
#define VFT_STATIC_LIB 0x00000007u
#define VFT2_UNKNOWN 0x00000000u

// The fixed part of a version record ("\" in VerQueryValue). Exact layout.
typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "VS_FIXEDFILEINFO is 52 bytes");

W32API HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
W32API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
W32API HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
W32API HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// The resource's data, read-only, valid while the module stays loaded.
W32API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
W32API LPVOID LockResource(HGLOBAL data);
W32API DWORD SizeofResource(HMODULE module, HRSRC resource);
W32API BOOL FreeResource(HGLOBAL data);
// String table lookups. LoadStringW with size 0 stores a pointer to the
// read-only, not terminated text in *buffer and answers its length.
W32API int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
W32API int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);

// Version records, read from a module file named as LoadLibrary names it.
W32API DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
W32API DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle);
W32API BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data);
W32API BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data);
// "\" answers the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the pairs of
// {language, code page} words, "\StringFileInfo\040904B0\FileVersion" a text
// (the A form answers it in UTF-8, kept in the block that
// GetFileVersionInfoA filled).
W32API BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
W32API BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);

#define FindResource FindResourceA
#define FindResourceEx FindResourceExA
#define LoadString LoadStringA
#define GetFileVersionInfoSize GetFileVersionInfoSizeA
#define GetFileVersionInfo GetFileVersionInfoA
#define VerQueryValue VerQueryValueA

namespace win32 {

// Registers the resources compiled into a module (the blob that rescomp.py
// generates) with the module that contains the blob, for as long as the
// registration object lives. The generated source holds one static instance.
class W32API ResourceRegistration {
 public:
  ResourceRegistration(const void* blob, size_t size);
  ~ResourceRegistration();
  ResourceRegistration(const ResourceRegistration&) = delete;
  ResourceRegistration& operator=(const ResourceRegistration&) = delete;

 private:
  const void* blob_;
};

// One resource of a module, for listings.
struct ResourceInfo {
  std::u16string type;  // "#<id>" for numbered types, else the name
  std::u16string name;  // "#<id>" for numbered names, else the name
  WORD language;
  DWORD size;
};
W32API std::vector<ResourceInfo> listResources(HMODULE module);
// Every text of a version block's StringFileInfo, as {"040904B0\Key", value}.
W32API std::vector<std::pair<std::u16string, std::u16string>> versionStrings(const void* block);

}  // namespace win32
