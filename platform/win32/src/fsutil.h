// Internal helpers shared by the file, folder and settings families.
#pragma once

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

}  // namespace win32
