// The kit's settings chain and small utilities.
//
// Settings live in "setscan.ini", looked up in the user's application-data
// folder ("QORB Drivers\setscan.ini"), then the common application-data
// folder, then the Windows folder. A value counts as absent from a file when
// the probe defaults come back: 203 and then 175 for integers,
// "ERR5435454142677" (in any case) for texts. Writes go to the user file only.
#pragma once

#include <cstdint>
#include <functional>

#include "win32/file.h"

int32_t SDKGetSettingInt(const char* section, const char* key, int32_t fallback);
uint32_t SDKGetSettingString(const char* section, const char* key, const char* fallback, char* buffer,
                             uint32_t size);
uint32_t SDKGetSettingSection(const char* section, char* buffer, uint32_t size);
bool SDKWriteSettingString(const char* section, const char* key, const char* text);
// The user settings file (per-user application data) and the common one.
const char* SDKGetSettingsFile();
const char* SDKGetCommonSettingsFile();
// Forgets the settings-file paths and the channel name, so that the next call
// works them out again (the folders of a test changed).
void SDKResetSettingsCache();

// The driver module's file name without folder and extension (up to the first
// dot). Throws -4433 when the module's file name is unavailable.
void SDKGetModuleBaseName(char* buffer, int32_t size);
// The seven-letter remote-session channel name of the driver module; a buffer
// that already holds a text is left as it is.
void SDKGetChannelName(char* buffer, int32_t size);
// The channel name that a module of the given base name derives.
void SDKDeriveChannelName(const char* baseName, char out[8]);
// Calls visit(full path, find data) for each file of folder matching pattern
// whose name does not begin with '.'; a negative answer ends the walk.
void SDKForEachFile(const char* folder, const char* pattern,
                    const std::function<int32_t(const char*, const WIN32_FIND_DATAA&)>& visit);
// One of four 1024-byte buffers of the calling thread, in turn.
char* SDKNextTextBuffer();
char* SDKCopyString(char* buffer, const char* text, int32_t size);
bool SDKIsWow64();

struct SDKPointC {
  int32_t x;
  int32_t y;
};
SDKPointC SDKMapCurvePoint(int32_t x, int32_t y, int32_t width, int32_t height);
