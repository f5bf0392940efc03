// This computer's network shares.
//
// Nothing is offered on the network: a share is a name for one of this
// computer's folders, kept in the file "shares" under the folder root
// (win32/folders.h), one line each, "<name><tab><Windows folder>". A name
// "\\<this computer's name>\<share>\..." (the name GetComputerNameA answers,
// case ignored) then reaches the files of the shared folder through every
// file function of this layer (win32::hostPath); the names of other
// computers map under "<root>/unc/" as before, where nothing is, so their
// files are missing.
//
// Shares are added and deleted by the sharing object (the "sharing" module,
// created through the elevation moniker of CoGetObject, win32/com.h), which
// calls the functions below. Nothing is elevated here: any caller may add a
// share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "win32/com.h"

// Results of the share functions, as the network API answers them.
#define NERR_UnknownDevDir 2116u
#define NERR_DuplicateShare 2118u
#define NERR_NetNameNotFound 2310u

namespace win32 {

// Adds a share of a folder ("C:\...", "\..." or a host path): 0, or
// ERROR_INVALID_NAME for a name that is empty, longer than 80 characters,
// made only of dots or holding a control character or one of
// \ / : * ? " < > | [ ] + = ; , ; NERR_DuplicateShare when the name (case
// ignored) is shared already; NERR_UnknownDevDir when the folder is not one
// of this computer's existing folders (a UNC name never is);
// ERROR_ACCESS_DENIED when the test switch refuses the name.
W32API DWORD addShare(const std::string& name, const std::string& folder);
// Deletes a share (case ignored): 0, or NERR_NetNameNotFound.
W32API DWORD deleteShare(const std::string& name);
// The Windows folder a share names; empty when there is no such share.
W32API std::string shareFolder(const std::string& name);
// Every share, name and folder, in the order they were added.
W32API std::vector<std::pair<std::string, std::string>> shareList();
// Test switch: addShare refuses these names (case ignored) with
// ERROR_ACCESS_DENIED, as a machine where they are taken by something else
// would. An empty list refuses none.
W32API void refuseShareNames(const std::vector<std::string>& names);

}  // namespace win32

// The sharing object: adds and deletes shares of this computer for a caller
// that may not do so itself. Its class, ShareManager of win32/comservers.def
// ({6B678370-C8ED-43A6-80B3-0AEB99764AE9}), is served by the "sharing"
// module; callers name it in the moniker text of CoGetObject. The texts are
// wide; each operation answers S_OK, or the share function's error as an
// HRESULT (HRESULT_FROM_WIN32).
struct IShareManager : IUnknown {
  virtual HRESULT ShareAdd(LPCWSTR path, LPCWSTR share, LPCWSTR remark) = 0;
  virtual HRESULT ShareDelete(LPCWSTR share) = 0;

 protected:
  ~IShareManager() = default;
};

inline constexpr IID IID_IShareManager = {0xD659E48E, 0x4797, 0x42CB, {0x8C, 0x63, 0xF3, 0x2E, 0x6A, 0x1C, 0xA5, 0x04}};
