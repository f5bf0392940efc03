// The server-side channel library of a remote session ("WFAPI.DLL"), as the
// host end of a virtual channel binds it: the function types of its exports
// and the constants the callers pass. The stand-in is the module `wfapi`
// (README.md beside this folder).
#pragma once

#include "win32/types.h"

// The server and the session a call is about: the caller's own.
#define WF_CURRENT_SERVER (static_cast<HANDLE>(nullptr))
#define WF_CURRENT_SESSION (static_cast<DWORD>(-1))

// WFQuerySessionInformationA: class 4 answers a buffer whose first byte is
// non-zero when the session is a remote session.
inline constexpr int WF_INFO_REMOTE_SESSION = 4;
// WFVirtualChannelQuery: class 0 answers the client data of the channel's
// virtual driver (a VyxVdModuleHeader, rdchannel/vdapi.h).
inline constexpr int WF_VIRTUAL_CLIENT_DATA = 0;

// A channel's handle (null when the channel cannot be opened).
typedef HANDLE (*WFVirtualChannelOpenProc)(HANDLE server, DWORD session, LPSTR name);
// *buffer receives memory to free with WFFreeMemory.
typedef BOOL (*WFVirtualChannelQueryProc)(HANDLE channel, int informationClass, void** buffer, DWORD* bytes);
// Reads the next piece the client wrote, waiting up to timeout milliseconds
// (INFINITE: without limit). A time-out fails with last error WAIT_TIMEOUT.
typedef BOOL (*WFVirtualChannelReadProc)(HANDLE channel, ULONG timeout, char* buffer, ULONG size, ULONG* read);
typedef BOOL (*WFVirtualChannelWriteProc)(HANDLE channel, char* buffer, ULONG length, ULONG* written);
typedef BOOL (*WFVirtualChannelCloseProc)(HANDLE channel);
typedef BOOL (*WFQuerySessionInformationAProc)(HANDLE server, DWORD session, int informationClass, LPSTR* buffer,
                                               DWORD* bytes);
typedef void (*WFFreeMemoryProc)(void* memory);
