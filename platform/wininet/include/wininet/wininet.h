// The internet functions that the format libraries load by name from
// "WININET": opening URLs ("http:", "https:", "ftp:") from the cache or from
// the network, reading them, moving in them and combining URLs.
//
// The module exports them with C names; callers load it with LoadLibrary and
// bind the functions with GetProcAddress, so this header gives the function
// types as well as the declarations.
#pragma once

#include "win32/types.h"

typedef void* HINTERNET;

// Access types of InternetOpenW.
#define INTERNET_OPEN_TYPE_PRECONFIG 0u
#define INTERNET_OPEN_TYPE_DIRECT 1u
#define INTERNET_OPEN_TYPE_PROXY 3u

// Answer from the cache only, never from the network.
#define INTERNET_FLAG_OFFLINE 0x01000000u


// Errors the functions leave in GetLastError.
#define ERROR_INTERNET_TIMEOUT 12002u
#define ERROR_INTERNET_INTERNAL_ERROR 12004u
#define ERROR_INTERNET_INVALID_URL 12005u
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006u
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007u
#define ERROR_INTERNET_INVALID_OPERATION 12016u
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018u
#define ERROR_INTERNET_CANNOT_CONNECT 12029u
#define ERROR_INTERNET_CONNECTION_RESET 12031u
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152u

extern "C" {
typedef HINTERNET (*InternetOpenWFn)(const char16_t* agent, DWORD access, const char16_t* proxy,
                                     const char16_t* bypass, DWORD flags);
typedef HINTERNET (*InternetOpenUrlWFn)(HINTERNET session, const char16_t* url, const char16_t* headers,
                                        DWORD headersLength, DWORD flags, DWORD_PTR context);
typedef BOOL (*InternetReadFileFn)(HINTERNET url, void* buffer, DWORD count, DWORD* read);
typedef DWORD (*InternetSetFilePointerFn)(HINTERNET url, LONG distance, LONG* high, DWORD method,
                                          DWORD_PTR context);
typedef BOOL (*InternetCombineUrlWFn)(const char16_t* base, const char16_t* relative, char16_t* buffer,
                                      DWORD* length, DWORD flags);
typedef BOOL (*InternetCloseHandleFn)(HINTERNET handle);
}
