// The recording driver of the start-up tests: a driver of this process whose
// device is a fake that records what is done with it, with a settings table
// and model strings that each test sets, a scripted device enumeration and
// scripted answers of the device's inquiry match.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdklib/config1.h"
#include "sdklib/driverbase.h"
#include "sdklib/propertylist.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "startdrv.h"
#include "testtags.h"

using Log = std::vector<std::string>;

// A tag that records its Initialize (with "+bypass" while the driver's
// bypass flag is set) and SetDefault in the log.
template <class Base>
class RecTagC : public SDKTestTagC<Base> {
 public:
  RecTagC(SDKDriverBaseC* d, Log& log, const char* name, uint16_t id, typename SDKTestTagC<Base>::ChoiceFn choice = {})
      : SDKTestTagC<Base>(d, name, id, std::move(choice)), m_Log(log) {}
  void Initialize() override {
    m_Log.push_back(std::string("Initialize:") + this->GetName() + (this->GetDriver()->m_bBypassRules ? "+bypass" : ""));
    SDKTestTagC<Base>::Initialize();
  }
  void SetDefault() override {
    m_Log.push_back(std::string("SetDefault:") + this->GetName());
    SDKTestTagC<Base>::SetDefault();
  }

 private:
  Log& m_Log;
};
using RecLongC = RecTagC<SDKTagLongC>;
using RecAsciiC = RecTagC<SDKTagAsciiC>;

class RecConfigC : public SDKTagGateC<SDKTagConfig_1C> {
 public:
  RecConfigC(SDKDriverBaseC* d, Log& log) : SDKTagGateC<SDKTagConfig_1C>(d), m_Log(log) {}
  const char* GetName() override { return "Config_1"; }
  void Initialize() override {
    m_Log.push_back("Initialize:Config_1");
    SDKTagConfig_1C::Initialize();
  }
  void SetDefault() override {
    m_Log.push_back("SetDefault:Config_1");
    SDKTagConfig_1C::SetDefault();
  }

 private:
  Log& m_Log;
};

// A settings table: sections of long and text properties.
struct TableC {
  std::vector<SDKPropertyPairC> pairs;
  TableC& Section(int32_t n) { return Add(SDK_PROP_SECTION, n); }
  TableC& Add(int32_t id, intptr_t value) {
    pairs.push_back({id, value});
    return *this;
  }
  TableC& Text(int32_t id, const char* text) { return Add(SDKTextProperty(id), reinterpret_cast<intptr_t>(text)); }
  const SDKPropertyPairC* Done() {
    pairs.push_back({SDK_PROP_END, 0});
    return pairs.data();
  }
};

class FakeDriverC : public SDKDriverBaseC {
 public:
  explicit FakeDriverC(const char* leaveOut = nullptr) {
    // The device-selection tags come first, then the rest; "rescan" in lower
    // case is an ordinary tag.
    scannerId = std::make_unique<RecAsciiC>(this, log, "ScannerID", 1290);
    config1 = std::make_unique<RecConfigC>(this, log);
    rescan = std::make_unique<RecLongC>(this, log, "Rescan", 0);
    for (const SDKRequiredTag& r : kSDKRequiredTags) {
      if (leaveOut && std::strcmp(leaveOut, r.name) == 0) continue;
      if (std::strcmp(r.name, "Window") == 0)
        tags.push_back(std::make_unique<RecLongC>(this, log, r.name, r.id, [](SDKTestTagC<SDKTagLongC>* t) {
          static const int32_t windows[] = {-1, 0, 1};
          return new SDKChoiceListLongC(3, windows, 0, t->Restrictions());
        }));
      else
        tags.push_back(std::make_unique<RecLongC>(this, log, r.name, r.id));
    }
    tags.push_back(std::make_unique<RecLongC>(this, log, "rescan", 5110));
    tags.push_back(std::make_unique<RecLongC>(this, log, "", 32767));
    tags.push_back(std::make_unique<RecLongC>(this, log, "ScanType", 1300));
  }

  int32_t LoadString(uint32_t number, char* buffer, int32_t size) override {
    auto found = strings.find(number);
    if (found == strings.end()) return 0;
    return static_cast<int32_t>(std::strlen(SDKCopyString(buffer, found->second.c_str(), size)));
  }
  const SDKPropertyPairC* GetSettingsTable() override { return table ? table : SDKDriverBaseC::GetSettingsTable(); }
  bool MatchModelName(const char* candidate, const char* model) override {
    log.push_back(std::string("Model:") + candidate);
    return SDKDriverBaseC::MatchModelName(candidate, model);
  }
  bool IsSupportedModel(const char* inquiry) override {
    log.push_back(std::string("Supported:") + inquiry);
    return supported;
  }
  int32_t ConfigureDialog(intptr_t) override {
    log.push_back(std::string("Configure") + (config1->m_bNoModelFilter ? "+all" : ""));
    if (!configureSets.empty()) config1->SetAscii(configureSets.c_str());
    return 0;
  }
  void OnHelpReady() override { log.push_back("OnHelpReady"); }
  void DiscardScanAhead() override { log.push_back("DiscardScanAhead"); }
  // The device.
  void Initialize() override { log.push_back("Initialize"); }
  void Terminate() override { log.push_back("Terminate"); }
  void Open(const char* connection) override {
    log.push_back(std::string("Open:") + connection);
    if (openThrows) throw openThrows;
  }
  void Close() override { log.push_back("Close"); }
  int32_t SetTimeout(int32_t ms) override {
    log.push_back("SetTimeout:" + std::to_string(ms));
    return ms;
  }
  bool Match(const char* inquiry, const char* mask, int32_t length) override {
    log.push_back(std::string("Match:") + inquiry + "/" + mask + "/" + std::to_string(length));
    return matches && !refused.count(current);
  }
  void RescanBus() override { log.push_back("RescanBus"); }
  // The scripted enumeration: the names of devices, in order. Listing the
  // device named throwAt switches the simulation on and throws -4405.
  void IterateBegin() override {
    log.push_back("IterateBegin");
    next = 0;
  }
  bool IterateNext(std::string& id, std::string& name) override {
    if (next >= devices.size()) return false;
    current = devices[next++];
    if (current == throwAt) {
      SetSimulate(true);
      throw -4405;
    }
    id = "id:" + current;
    name = current;
    return true;
  }
  // The model names: the names with their zeros (the driver base's when
  // empty).
  const char* GetModelName() override {
    return modelNames.empty() ? SDKDriverBaseC::GetModelName() : modelNames.c_str();
  }
  void LockDevice() override { log.push_back("LockDevice"); }
  void UnlockDevice() override { log.push_back("UnlockDevice"); }

  // The log from the first entry that begins with prefix (all when none).
  Log Since(const std::string& prefix) const {
    auto at = std::find_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    return Log(at, log.end());
  }

  Log log;
  std::map<uint32_t, std::string> strings;
  const SDKPropertyPairC* table = nullptr;
  bool matches = true;
  // Devices whose inquiry does not match.
  std::set<std::string> refused;
  std::vector<std::string> devices;
  std::string throwAt;
  std::string current;
  size_t next = 0;
  std::string modelNames;
  bool supported = true;
  int32_t openThrows = 0;
  std::string configureSets;
  std::unique_ptr<RecAsciiC> scannerId;
  std::unique_ptr<RecConfigC> config1;
  std::unique_ptr<RecLongC> rescan;
  std::vector<std::unique_ptr<RecLongC>> tags;
};

