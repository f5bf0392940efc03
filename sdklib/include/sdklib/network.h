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
