// The kit's lists of network scanners.
//
// - On a computer that shares its scanners, each shared scanner has a folder
//   named after its share inside the "Network Setup" folder, holding its
//   description "vyxnets.ini"; the folder's "vodorora.ini" names the share of
//   the Network Setup folder itself ("Options", "Share Name") and lists the
//   shared scanners ("Shared Scanners", "Share1", "Share2", ...; an empty
//   value is a free slot, the list ends at the first absent key).
// - On a computer that uses network scanners, each configured one is a pair
//   of settings of the driver module's section: "Network.Connection/%03ld"
//   (the entry "<module> on Network - <network path>") and
//   "Network.UserName/%03ld", numbered from 1. An index is present only when
//   both keys are; a pair of empty values is a free slot.
#pragma once

#include <cstdint>

// The texts a network list entry is read into.
inline constexpr int32_t SDK_NETWORK_TEXT = 1024;

// The Network Setup folder: on Windows Vista and later the user application
// data folder and "QORB Drivers\Network Setup" (the Windows folder and
// "vyxhome" when there is no application data folder), on older systems the
// Windows folder and "vyxhome\shared". False when it does not fit.
bool SDKGetNetworkSetupFolder(char* buffer, int32_t size);
// The folder's "vodorora.ini".
bool SDKGetShareListFile(char* buffer, int32_t size);
// "Share<index>" of "Shared Scanners": 0, or -1 when the key is absent.
int32_t SDKReadSharedScanner(int32_t index, char* text, int32_t size);
bool SDKWriteSharedScanner(int32_t index, const char* text);
// The configured network scanner of an index in a settings section (buffers
// of SDK_NETWORK_TEXT characters): 0, or -1 when either key is absent (an
// empty value counts as present).
int32_t SDKReadNetworkConnection(int32_t index, const char* section, char* connection, char* user);
bool SDKWriteNetworkConfig(int32_t index, const char* section, const char* connection, const char* user);
// A network path: "\\host\share", or "address:port\share" for an address
// made only of digits and dots. -1 for a null argument, for such an address
// without a port or for a path that does not fit; 0 with an empty text for
// an empty host.
int32_t SDKFormatNetworkPath(char* out, int32_t size, const char* host, int32_t port, const char* share);
// Creates one folder; true when it exists afterwards.
bool SDKCreateDirectory(const char* path);

// Whether a share name from outside (a tag, a message) may name a share and
// its folder: letters, digits, blanks, '-', '_' and '$' only, not empty, not
// starting with a blank, at most 80 characters. Anything else could leave the
// Network Setup folder ("..", separators) or break the quoting of the
// elevation program's parameters.
bool SDKIsShareName(const char* name);
// Makes every level of the Network Setup folder and shares it, unless the
// share list already names its "Share Name": as "VODORORA", else "ZOZARUZE",
// else "RUZAZEDA", the first that can be created, written as "Options"
// "Share Name". Throws -4648 when none can be.
void SDKEnsureFolderShare();
// Shares a folder of this computer (path and share upper-cased in place):
// 0, or -4515 when it cannot be shared. On Windows Vista and later through
// the elevation program "vyxhome\vyxelev.exe" in a 32-bit process on 64-bit
// Windows, else through the sharing object of the elevation moniker; on older
// systems through the network API ("NETAPI32.DLL", else "SVRAPI.DLL").
int32_t SDKShareAdd(char* path, char* share, const char* remark);
// Deletes a share (upper-cased in place) the same ways: 0, or -4515.
int32_t SDKShareDelete(char* share);
