// Internal helpers shared by the file, folder and settings families.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace win32 {

// The Win32 error for a failed POSIX call on the given host path: a missing
// name answers ERROR_PATH_NOT_FOUND when its folder is missing too.
DWORD errorFromErrno(int err, const std::string& hostName = std::string());
// Sets the last error from errno (see errorFromErrno) and answers FALSE.
BOOL failWithErrno(const std::string& hostName = std::string());
BOOL failWith(DWORD error);

// Creates a folder and its missing parents (host path); true when it exists.
bool makeFolders(const std::string& hostFolder);

// Copies a text into a Win32 buffer of `size` characters with the usual
// answer: the length without the terminator, or, when it does not fit, the
// size needed with the terminator and nothing copied.
UINT copyOut(std::string_view text, LPSTR buffer, UINT size);
UINT copyOut(std::string_view text, LPWSTR buffer, UINT size);

// Writes a whole file safely: a temporary file beside it, then a rename.
// Keeps the permission bits of a file it replaces. Sets the last error and
// answers false on failure.
bool writeFileAtomically(const std::string& hostName, std::string_view bytes);
// Reads a whole file; false when it cannot be read (errno kept).
bool readWholeFile(const std::string& hostName, std::string& bytes);

// The non-empty parts of a path between separators.
std::vector<std::string> splitNames(std::string_view path, char separator);

// The name of the user running the process (GetUserName).
std::string userName();

// True when the file's write bits are all clear (its read-only attribute).
bool isReadOnlyMode(unsigned mode);

// The hidden attribute of a regular file: an extended attribute of the file
// ("user.win32.hidden"), which a rewrite through a new file does not keep.
bool isHiddenFile(const std::string& hostName);
// Sets or clears it; false with errno on failure (a file system without
// user extended attributes can only clear it).
bool setHiddenFile(const std::string& hostName, bool hidden);
// The attributes GetFileAttributes and the find functions report for a
// file that stat described.
uint32_t attributesOf(const std::string& hostName, const struct stat& st);

}  // namespace win32
