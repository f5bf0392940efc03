// The network manager of the driver base: the configured network scanners
// and the manager's sheet, and the tags its pages show.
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
#include "win32/msgbox.h"
#include "kitshared.h"

namespace {

constexpr char kNetworkBoxTitle[] = "Network Scanner";
constexpr char kNetworkNone[] = "None";
constexpr char kNetworkNoDevices[] = "No Devices Found";

// The tag's text, empty without the tag.
std::string NetworkTagText(SDKTagBaseC* tag) {
  const char* text = tag ? tag->GetAscii() : nullptr;
  return text ? text : "";
}

// A list of texts with values that the choice owns.
SDKChoiceBaseC* NetworkChoiceList(const std::vector<std::pair<std::string, int32_t>>& entries, CBaseChoiceManager* holder) {
  auto* items = new SDKAsciiChoiceItemC[entries.size()];
  for (size_t i = 0; i < entries.size(); ++i)
    items[i] = SDKAsciiChoiceItemC(entries[i].first.c_str(), entries[i].second, 0);
  auto* choice = new SDKChoiceListAsciiC(static_cast<int32_t>(entries.size()), items, items[0], holder);
  choice->SetDeleteArray(true);
  return choice;
}

}  // namespace

// ---- the operations -------------------------------------------------------------------

int32_t SDKDriverBaseC::NetworkManagerDialog(HWND parent, uint32_t flags) {
  const char* pages = GetNetworkPages();
  if (!pages) throw VYX_ERR_SOFTWARE;
  std::string name = pages;
  if (name.find(',') == std::string::npos) {
    name += SDKLocalisedText(",Zazude Zedodov for %s", this);
  }
  return DoModalDialog(parent, name.c_str(), flags | 0xA0);
}

const char* SDKDriverBaseC::GetNetworkPages() { return "PPG_SCANNETWORK|PPG_SCANLOCAL"; }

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
  if (!m_pNetworkAddServerTypeTag || !m_pNetworkAddServerNameTag || !m_pNetworkAddServerIPTag ||
      !m_pNetworkAddServerPortTag || !m_pNetworkAddShareNameTag || !m_pNetworkAddUserNameTag)
    return VYX_ERR_BADTAG;
  const std::string share = NetworkTagText(m_pNetworkAddShareNameTag);
  char path[SDK_NETWORK_TEXT];
  if (m_pNetworkAddServerTypeTag->GetLong(0) != 0) {
    const std::string address = NetworkTagText(m_pNetworkAddServerIPTag);
    const int32_t port = m_pNetworkAddServerPortTag->GetLong(0);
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
  if (std::snprintf(entry, sizeof entry, "%s on Network - %s", section, path) >= static_cast<int>(sizeof entry))
    return NetworkConfigError(flags);

  char connection[SDK_NETWORK_TEXT], user[SDK_NETWORK_TEXT];
  for (int32_t index = 1;; ++index) {
    if (SDKReadNetworkConnection(index, section, connection, user) != 0) break;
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
  SDKWriteNetworkConfig(slot, section, entry, NetworkTagText(m_pNetworkAddUserNameTag).c_str());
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
  std::vector<std::pair<std::string, int32_t>> entries;
  if (auto* config = m_pDriver ? dynamic_cast<SDKTagConfig_1C*>(m_pDriver->m_pConfig1Tag) : nullptr) {
    config->MarkForRebuild();
    delete config->GetChoice();
    for (int32_t i = 0; i < config->GetEntryCount(); ++i) {
      const char* text = config->GetEntry(i).GetText();
      if (!text || std::strstr(text, "Network - ") || std::strstr(text, "Citrix")) continue;
      entries.emplace_back(text, config->GetEntry(i).GetValue());
    }
  }
  if (entries.empty()) entries.emplace_back(kNetworkNone, 0);
  return NetworkChoiceList(entries, Restrictions());
}

bool SDKTagNetworkSelectedC::IsApplicable() {
  SDKTagBaseC* list = m_pDriver ? m_pDriver->FindTagByName(ListTagName()) : nullptr;
  const std::string text = NetworkTagText(list);
  if (text.empty() || text == kNetworkNone) return false;
  return std::strcmp(ListTagName(), "NetworkLocalConfig") != 0 || text != SDKLocalisedText(kNetworkNoDevices, m_pDriver);
}
