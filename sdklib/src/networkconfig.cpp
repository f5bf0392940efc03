// The network manager of the driver base: the configured network scanners,
// this computer's shared scanners, the manager's sheet, and the tags its
// pages show.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/choice.h"
#include "sdklib/config1.h"
#include "sdklib/debug.h"
#include "sdklib/dialogs.h"
#include "sdklib/driverbase.h"
#include "sdklib/network.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "win32/file.h"
#include "win32/msgbox.h"
#include "win32/profile.h"
#include "win32/system.h"
#include "kitshared.h"

namespace {

// Adds, removes, shares and unshares scanners by editing two numbered lists kept in the settings,
// one of network connections and one of shared names. Both lists are scanned from 1 until a read
// fails, so a removed entry is blanked and the numbers after it stay valid. The operations take
// their input from the driver's tags, and the GetChoice methods rebuild what those tags offer from
// the same lists, with the list number as the item's value. A share also has a folder whose
// vyxnets.ini describes the scanner and leads clients to the port.
constexpr char kNetworkBoxTitle[] = "Network Scanner";
constexpr char kNetworkNone[] = "None";
constexpr char kNetworkNoDevices[] = "No Devices Found";

// The tag's text, empty without the tag.
std::string NetworkTagText(SDKTagBaseC* tag) {
  // A tag whose text is null counts as empty too, so callers need no test beyond empty().
  const char* text = tag ? tag->GetAscii() : nullptr;
  return text ? text : "";
}

// A list of texts with values that the choice owns.
SDKChoiceBaseC* NetworkChoiceList(const std::vector<std::pair<std::string, int32_t>>& entries, CBaseChoiceManager* holder) {
  auto* items = new SDKAsciiChoiceItemC[entries.size()];
  for (size_t i = 0; i < entries.size(); ++i)
    items[i] = SDKAsciiChoiceItemC(entries[i].first.c_str(), entries[i].second, 0);
  // Reads items[0], so entries must hold at least one item; the GetChoice methods add a
  // placeholder with value 0 when they found nothing. The caller owns the returned choice.
  auto* choice = new SDKChoiceListAsciiC(static_cast<int32_t>(entries.size()), items, items[0], holder);
  choice->SetDeleteArray(true);
  return choice;
}

// The local scanners: the device-selection list (rebuilt first) without the
// network and remote-session entries.
std::vector<std::pair<std::string, int32_t>> NetworkLocalEntries(SDKDriverBaseC* driver) {
  std::vector<std::pair<std::string, int32_t>> entries;
  if (auto* config = driver ? dynamic_cast<SDKTagConfig_1C*>(driver->m_pConfig1Tag) : nullptr) {
    // Marking comes first so that GetChoice builds the list afresh. The choice it returns is not
    // needed and is deleted at once; the entries are then read from the tag itself.
    config->MarkForRebuild();
    delete config->GetChoice();
    for (int32_t i = 0; i < config->GetEntryCount(); ++i) {
      const char* text = config->GetEntry(i).GetText();
      // The marker follows the module name, as in "ABC on Network - \\HOST\SCAN", so the test
      // searches the whole text and not just its start.
      if (!text || std::strstr(text, "Network - ") || std::strstr(text, "Citrix")) continue;
      entries.emplace_back(text, config->GetEntry(i).GetValue());
    }
  }
  return entries;
}

std::string NetworkComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  // The buffer holds the longest computer name and its terminator. A failed call gives an empty
  // name.
  return GetComputerNameA(name, &size) ? name : "";
}

// A shared scanner's folder and its description file: false when they do
// not fit.
bool NetworkSharePaths(const char* share, char* folder, char* file) {
  char setup[MAX_PATH];
  // snprintf returns the length the whole text needs, so a result below the size means that
  // nothing was cut off. With the setup folder D:\Net the share SCAN gives D:\Net\SCAN and
  // D:\Net\SCAN\vyxnets.ini. Both buffers must hold SDK_NETWORK_TEXT bytes.
  return SDKGetNetworkSetupFolder(setup, sizeof setup) &&
         std::snprintf(folder, SDK_NETWORK_TEXT, "%s\\%s", setup, share) < SDK_NETWORK_TEXT &&
         std::snprintf(file, SDK_NETWORK_TEXT, "%s\\vyxnets.ini", folder) < SDK_NETWORK_TEXT;
}

void NetworkBox(SDKDriverBaseC* driver, const char* text) {
  // The message is copied before the title is fetched, so it does not depend on the first pointer
  // outliving the second call.
  const std::string shown = SDKLocalisedText(text, driver);
  MessageBoxA(driver->m_hDialogOwner, shown.c_str(), SDKLocalisedText(kNetworkBoxTitle, driver),
              MB_OK | MB_ICONINFORMATION);
}

}  // namespace

// ---- the operations -------------------------------------------------------------------

int32_t SDKDriverBaseC::NetworkManagerDialog(HWND parent, uint32_t flags) {
  const char* pages = GetNetworkPages();
  if (!pages) throw VYX_ERR_SOFTWARE;
  std::string name = pages;
  // A comma separates the pages from the text after them. A page list that already has one is
  // passed on unchanged.
  if (name.find(',') == std::string::npos) {
    name += SDKLocalisedText(",Zazude Zedodov for %s", this);
  }
  return DoModalDialog(parent, name.c_str(), flags | 0xA0);
}

const char* SDKDriverBaseC::GetNetworkPages() { return "PPG_SCANNETWORK|PPG_SCANLOCAL"; }

// The common end for input that gives no usable path. Bit 0 of the flags means a user is present:
// a box explains the problem and the result is a cancel. Without it the caller gets the error code
// and no box.
int32_t SDKDriverBaseC::NetworkConfigError(uint32_t flags) {
  if (flags & 1) {
    const std::string text =
        SDKLocalisedText("Incorrect information or not enough information provided to create a connection.", this);
    MessageBoxA(m_hDialogOwner, text.c_str(), SDKLocalisedText(kNetworkBoxTitle, this), MB_OK | MB_ICONINFORMATION);
    return VYX_ERR_CANCEL;
  }
  SDKDebugTrace("SDKDriverBaseC::NetworkAddConfig(), throw VYX_ERR_BADNETSETUP");
  return VYX_ERR_BADNETSETUP;
}

int32_t SDKDriverBaseC::NetworkAddConfig(intptr_t lParam2) {
  const auto flags = static_cast<uint32_t>(lParam2);
  // All six tags must exist, although a connection uses either the server name or the address with
  // its port.
  if (!m_pNetworkAddServerTypeTag || !m_pNetworkAddServerNameTag || !m_pNetworkAddServerIPTag ||
      !m_pNetworkAddServerPortTag || !m_pNetworkAddShareNameTag || !m_pNetworkAddUserNameTag)
    return VYX_ERR_BADTAG;
  const std::string share = NetworkTagText(m_pNetworkAddShareNameTag);
  char path[SDK_NETWORK_TEXT];
  // Type 0 connects by host name, any other value by address and port.
  if (m_pNetworkAddServerTypeTag->GetLong(0) != 0) {
    const std::string address = NetworkTagText(m_pNetworkAddServerIPTag);
    const int32_t port = m_pNetworkAddServerPortTag->GetLong(0);
    // Port 0 is refused here; the host branch below passes 0 because its path has no port of its
    // own.
    if (address.empty() || port < 1 || port > 65535 || share.empty() ||
        SDKFormatNetworkPath(path, sizeof path, address.c_str(), port, share.c_str()) != 0)
      return NetworkConfigError(flags);
  } else {
    const std::string host = NetworkTagText(m_pNetworkAddServerNameTag);
    if (host.empty() || share.empty() || SDKFormatNetworkPath(path, sizeof path, host.c_str(), 0, share.c_str()) != 0)
      return NetworkConfigError(flags);
  }
  char section[81];
  sdkkit::ModuleSection(section, sizeof section);
  char entry[SDK_NETWORK_TEXT];
  // SDKNetworkDevC::Open searches the settings for text of this same shape to find the user name,
  // and IterateNext searches for "Network - ". A change of the format must be made in all three
  // places.
  if (std::snprintf(entry, sizeof entry, "%s on Network - %s", section, path) >= static_cast<int>(sizeof entry))
    return NetworkConfigError(flags);

  char connection[SDK_NETWORK_TEXT], user[SDK_NETWORK_TEXT];
  for (int32_t index = 1;; ++index) {
    if (SDKReadNetworkConnection(index, section, connection, user) != 0) break;
    // Names are compared without regard to case, so entries that differ only in case count as
    // duplicates. A blanked slot matches nothing and the scan goes on past it.
    if (strcasecmp(connection, entry) != 0) continue;
    if (flags & 1) {
        const std::string text = SDKLocalisedText(
          "There appears to already be a network scanner configured with that name.  Please choose another name.",
          this);
      MessageBoxA(m_hDialogOwner, text.c_str(), SDKLocalisedText(kNetworkBoxTitle, this), MB_OK | MB_ICONINFORMATION);
      return VYX_ERR_CANCEL;
    }
    SDKDebugTrace("SDKDriverBaseC::NetworkAddConfig(), throw VYX_ERR_BADNETSETUP");
    return VYX_ERR_BADNETSETUP;
  }
  // The first free slot: an absent index or one whose two values are empty.
  int32_t slot = 1;
  while (SDKReadNetworkConnection(slot, section, connection, user) == 0 && (connection[0] || user[0])) ++slot;
  // With slots 1 and 3 in use and 2 blanked, slot is 2 here. With 1 to 3 in use, the read of 4
  // fails and the new entry becomes 4.
  SDKWriteNetworkConfig(slot, section, entry, NetworkTagText(m_pNetworkAddUserNameTag).c_str());
  return 0;
}

// Shares a local scanner in a fixed order: the name is checked, the folder made and shared, the
// description file written, and the name entered in the shared list last. A refusal on the way
// therefore leaves no list entry behind.
int32_t SDKDriverBaseC::NetworkShareScanner(intptr_t lParam2) {
  const auto flags = static_cast<uint32_t>(lParam2);
  if (!m_pNetworkAddShareNameTag || !m_pNetworkAddTimeoutTag || !m_pNetworkLocalConfigTag) return VYX_ERR_BADTAG;
  char share[SDK_NETWORK_TEXT];
  SDKCopyString(share, NetworkTagText(m_pNetworkAddShareNameTag).c_str(), sizeof share);
  const int32_t timeout = m_pNetworkAddTimeoutTag->GetLong(0);
  const std::string entry = NetworkTagText(m_pNetworkLocalConfigTag);
  // "None" is the placeholder that the local list shows when it has no scanner, so there is
  // nothing to share.
  if (strcasecmp(entry.c_str(), kNetworkNone) == 0) return VYX_ERR_PARAM;

  constexpr char kCannotShare[] =
      "The scanner can't be shared with that name.  There may already be a shared resource with that name.  Please "
      "choose another name.";
  // The name becomes a folder and a share: one that could leave the Network
  // Setup folder or break a quoting is refused before anything is made.
  if (!SDKIsShareName(share)) {
    SDKDebugTrace("SDKDriverBaseC::NetworkShareScanner(), the share name \"%s\" is refused", share);
    if (!(flags & 1)) return VYX_ERR_SHAREFAILED;
    NetworkBox(this, kCannotShare);
    return 0;
  }

  // The local entry is "<model> on <connection>".
  char model[256], connection[256];
  // The first " on " splits the text: "Model X on Port 1" has it at 7, so the model is "Model X"
  // and the connection starts at 11 with "Port 1". Without it the whole text is the model and the
  // connection stays empty.
  const size_t on = entry.find(" on ");
  SDKCopyString(model, entry.substr(0, on).c_str(), sizeof model);
  SDKCopyString(connection, on == std::string::npos ? "" : entry.c_str() + on + 4, sizeof connection);

  SDKEnsureFolderShare();
  char folder[SDK_NETWORK_TEXT], file[SDK_NETWORK_TEXT];
  if (!NetworkSharePaths(share, folder, file)) return VYX_ERR_SHAREFAILED;
  // The description file, not the folder, marks a name as taken, so a folder that exists without
  // the file can be used.
  if (GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES) {
    if (flags & 1) {
      NetworkBox(this, "There appears to already be a scanner shared by that name.  Please choose another name.");
      return VYX_ERR_PARAM;
    }
    SDKDebugTrace("SDKDriverBaseC::NetworkShareScanner(), throw VYX_ERR_BADNETSETUP");
    return VYX_ERR_BADNETSETUP;
  }

  // Remembered before the folder is made, so that a failed share removes a folder created here but
  // leaves one that was there before.
  const bool made = GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES;
  SDKCreateDirectory(folder);
  char path[SDK_NETWORK_TEXT];
  SDKCopyString(path, folder, sizeof path);
  if (SDKShareAdd(path, share, "QORB Networking Share") != 0) {
    if (made) RemoveDirectoryA(folder);
    if (!(flags & 1)) return VYX_ERR_SHAREFAILED;
    NetworkBox(this, kCannotShare);
    return 0;
  }

  char driver[81], number[16], setupFile[MAX_PATH], setupShare[64], location[SDK_NETWORK_TEXT];
  sdkkit::ModuleSection(driver, sizeof driver);
  std::snprintf(number, sizeof number, "%ld", static_cast<long>(timeout));
  SDKGetShareListFile(setupFile, sizeof setupFile);
  GetPrivateProfileStringA("Options", "Share Name", "", setupShare, sizeof setupShare, setupFile);
  // Clients on other computers open this path, so it names this computer and its share: PC1 with
  // the share SETUP gives \\PC1\SETUP\vodorora.ini. SDKParseNetworkAddress reads it back from
  // VyxNetINILoc and takes the port number from the file it points to.
  std::snprintf(location, sizeof location, "\\\\%s\\%s\\vodorora.ini", NetworkComputerName().c_str(), setupShare);
  WritePrivateProfileStringA("Settings", "Driver", driver, file);
  WritePrivateProfileStringA("Settings", "Model", model, file);
  WritePrivateProfileStringA("Settings", "Connection", connection, file);
  WritePrivateProfileStringA("Settings", "Timeout", number, file);
  WritePrivateProfileStringA("Settings", "VyxNetINILoc", location, file);

  // The first free entry of the share list: absent or empty.
  char listed[SDK_NETWORK_TEXT];
  int32_t index = 1;
  while (SDKReadSharedScanner(index, listed, sizeof listed) == 0 && listed[0]) ++index;
  SDKWriteSharedScanner(index, share);
  return 0;
}

int32_t SDKDriverBaseC::NetworkStopSharingScanner(intptr_t lParam1, intptr_t) {
  // The caller's text is copied, never written; a name that is not a share
  // name touches nothing.
  const char* given = reinterpret_cast<const char*>(lParam1);
  if (!given || !SDKIsShareName(given)) return 0;
  char share[SDK_NETWORK_TEXT];
  SDKCopyString(share, given, sizeof share);
  // The cast keeps characters above 127 from reaching toupper as negative values, for which its
  // behaviour is undefined.
  for (char* p = share; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  char folder[SDK_NETWORK_TEXT], file[SDK_NETWORK_TEXT];
  if (!NetworkSharePaths(share, folder, file)) return 0;
  char owner[64], driver[81];
  GetPrivateProfileStringA("Settings", "Driver", "", owner, sizeof owner, file);
  sdkkit::ModuleSection(driver, sizeof driver);
  // Only the driver named in the description file may withdraw the share. A missing file gives an
  // empty owner, which ends here as well.
  if (!driver[0] || strcasecmp(owner, driver) != 0) return 0;
  // RemoveDirectoryA removes only empty directories, so the description file is deleted first.
  DeleteFileA(file);
  SDKShareDelete(share);
  RemoveDirectoryA(folder);
  char listed[SDK_NETWORK_TEXT];
  for (int32_t index = 1; SDKReadSharedScanner(index, listed, sizeof listed) == 0; ++index) {
    if (strcasecmp(listed, share) == 0) {
      // Blanked and not removed: a gap in the numbers would end the scans early and hide the
      // entries after it. NetworkShareScanner fills blank entries again.
      SDKWriteSharedScanner(index, "");
      break;
    }
  }
  return 0;
}

int32_t SDKDriverBaseC::NetworkDeleteConfig(intptr_t) {
  if (!m_pNetworkNetworkConfigTag) return VYX_ERR_BADTAG;
  const std::string selected = NetworkTagText(m_pNetworkNetworkConfigTag);
  int32_t index = 0;
  {
    const std::unique_ptr<SDKChoiceBaseC> choices(m_pNetworkNetworkConfigTag->GetChoice());
    if (choices->GetFlags() & SDK_CHOICE_LIST) index = choices->FindAscii(selected.c_str(), nullptr);
  }
  // The list's items carry their slot number as value and its empty placeholder carries 0, so a
  // list without connections changes nothing. The slot is emptied and stays in place for
  // NetworkAddConfig to use again.
  if (index > 0) {
    char section[81];
    sdkkit::ModuleSection(section, sizeof section);
    SDKWriteNetworkConfig(index, section, "", "");
  }
  // The list is built anew from the settings.
  delete m_pNetworkNetworkConfigTag->GetChoice();
  return 0;
}

// ---- the tags -------------------------------------------------------------------------

SDKChoiceBaseC* SDKTagNetworkAddServerTypeC::GetChoice() {
  // These are the two kinds NetworkAddConfig tells apart: 0 for a host name, 1 for an address with
  // a port.
  static const int32_t kTypes[] = {0, 1};
  return new SDKChoiceListLongC(2, kTypes, 0, Restrictions());
}

SDKChoiceBaseC* SDKTagNetworkNetworkConfigC::GetChoice() {
  char section[81];
  sdkkit::ModuleSection(section, sizeof section);
  std::vector<std::pair<std::string, int32_t>> entries;
  char connection[SDK_NETWORK_TEXT], user[SDK_NETWORK_TEXT];
  for (int32_t index = 1; SDKReadNetworkConnection(index, section, connection, user) == 0; ++index)
    if (connection[0]) entries.emplace_back(connection, index);
  if (entries.empty()) entries.emplace_back("", 0);
  return NetworkChoiceList(entries, Restrictions());
}

SDKChoiceBaseC* SDKTagNetworkLocalConfigC::GetChoice() {
  std::vector<std::pair<std::string, int32_t>> entries = NetworkLocalEntries(m_pDriver);
  // NetworkShareScanner and SDKTagNetworkSelectedC both test for this exact text.
  if (entries.empty()) entries.emplace_back(kNetworkNone, 0);
  return NetworkChoiceList(entries, Restrictions());
}

SDKChoiceBaseC* SDKTagNetworkSharedConfigC::GetChoice() {
  // The shares of the list with what each describes: "<model> on <connection>".
  std::vector<std::pair<std::string, int32_t>> shares;
  char share[SDK_NETWORK_TEXT];
  for (int32_t index = 1; SDKReadSharedScanner(index, share, sizeof share) == 0; ++index) {
    char folder[SDK_NETWORK_TEXT], file[SDK_NETWORK_TEXT], model[256], connection[256];
    if (!share[0] || !NetworkSharePaths(share, folder, file)) continue;
    GetPrivateProfileStringA("Settings", "Model", "", model, sizeof model, file);
    GetPrivateProfileStringA("Settings", "Connection", "", connection, sizeof connection, file);
    shares.emplace_back(std::string(model) + " on " + connection, index);
  }
  const std::string computer = NetworkComputerName();
  const std::string sharedAs = SDKLocalisedText(" (shared as ", m_pDriver);
  std::vector<std::pair<std::string, int32_t>> entries;
  for (const auto& local : NetworkLocalEntries(m_pDriver)) {
    // Each local scanner is compared with each share, so a scanner shared under two names is
    // listed twice, and a share whose scanner is not in the local list is not shown.
    for (const auto& [described, index] : shares) {
      if (strcasecmp(described.c_str(), local.first.c_str()) != 0) continue;
      // The buffer still holds the last name from the loop above, so the name of this share is
      // read again by its number. The result looks like "Model X on Port 1 (shared as
      // \\PC1\SCAN)".
      SDKReadSharedScanner(index, share, sizeof share);
      entries.emplace_back(local.first + sharedAs + "\\\\" + computer + "\\" + share + ")", index);
    }
  }
  if (entries.empty()) entries.emplace_back(kNetworkNone, 0);
  return NetworkChoiceList(entries, Restrictions());
}

// Applies when the list named by ListTagName() has a real selection: a missing tag, an empty text
// and the placeholder all count as none.
bool SDKTagNetworkSelectedC::IsApplicable() {
  SDKTagBaseC* list = m_pDriver ? m_pDriver->FindTagByName(ListTagName()) : nullptr;
  const std::string text = NetworkTagText(list);
  if (text.empty() || text == kNetworkNone) return false;
  // The local list has a second text for "nothing there", and it is compared in its localised
  // form.
  return std::strcmp(ListTagName(), "NetworkLocalConfig") != 0 || text != SDKLocalisedText(kNetworkNoDevices, m_pDriver);
}
