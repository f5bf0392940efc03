// The reply of the scanner's own set-up dialog (SDK_DRIVERC::RunScannerDialog):
// one reply read twice, first by WindowConfigurationHandler, which learns
// the cameras (image windows) the user enabled and their image formats and
// sets the window tags, then by DatabaseHandler, which writes every item of
// the reply's tag database into the driver tag its XML term is bound to (the
// module's "TagRegister" resource), each camera's value in that camera's
// window.
//
// A tag database item looks like
//   <d i="compressionmode"><fb00>group4</fb00><rb00>group4</rb00></d>
//   <d i="papersource"><m>elevator500</m></d>
//   <d i="barcodetype"><fb00><v>code3of9</v><v>qrcode</v></fb00></d>
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdkxml/wmqhandlers.h"

class SDK_DRIVERC;
class SDKTagBaseC;

// The window of a camera (camera keys 5 to 8 below).
class IWindowIndex {
 public:
  virtual ~IWindowIndex() = default;
  virtual int32_t GetWindow(int32_t camera) = 0;
};

// The element keys of the set-up dialog's reply; every other element name
// has key 0.
enum : int32_t {
  kDbItem = 1,         // "d"
  kDbId = 2,           // "i", the item's term (an attribute)
  kDbMain = 3,         // "m"
  kDbValue = 4,        // "v", one value of a list
  kDbFrontBitonal = 5, // "fb00"
  kDbRearBitonal = 6,  // "rb00"
  kDbFrontColor = 7,   // "fc00"
  kDbRearColor = 8,    // "rc00"
  kDbEnum = 9,         // "enum", the wrapper of a list
};
inline bool IsCameraKey(int32_t key) { return key >= kDbFrontBitonal && key <= kDbRearColor; }

// One value: its text and the texts of its "v" elements in arrival order.
struct ElementValue {
  std::string text;
  std::vector<std::string> list;
};

struct ElementData;
class DatabaseHandler;
// Turns a reply text into the value of the item's tag; answers 0.
using DatabaseSetter = int32_t (*)(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                   const char* text);

// One item of the database.
struct ElementData {
  // The keyword index of the item's term (-1: no keyword).
  int32_t key = -1;
  // The tag bound to the term (null: not registered, or no such tag).
  SDKTagBaseC* tag = nullptr;
  std::shared_ptr<ElementValue> main = std::make_shared<ElementValue>();
  // The value of each camera element met, by camera key (ascending).
  std::map<int32_t, std::shared_ptr<ElementValue>> cameras;
  DatabaseSetter setter = nullptr;
};

// A status handler whose callbacks set tags. An integer that a callback
// throws is kept, the rest of the reply is passed over, and Parse throws it
// once the XML reader has returned: no exception crosses the reader.
class CWmqTagReplyHandler : public CWmqStatusHandler {
 public:
  explicit CWmqTagReplyHandler(SDKXmlDeviceC* owner) : CWmqStatusHandler(owner) {}
  // Parses the reply with this handler; throws what a callback threw.
  virtual void Parse(const char* text);

 protected:
  template <class F>
  int Guarded(F&& f) {
    if (m_bFailed) return sdk::kSAXContinue;
    try {
      return f();
    } catch (int32_t error) {
      m_bFailed = true;
      m_lError = error;
    }
    return sdk::kSAXContinue;
  }
  // The element key table of the reply ("d" 1 ... "enum" 9).
  static void BuildElementKeys(std::map<std::string, int32_t>& keys);
  static int32_t LookUpElementKey(const std::map<std::string, int32_t>& keys, const char* name);
  // Empties the text the base keeps.
  void ClearText() { CWmqTaskHandler::OnCharacters(""); }

  bool m_bFailed = false;
  int32_t m_lError = 0;
};

class DatabaseHandler : public CWmqTagReplyHandler {
 public:
  DatabaseHandler(SDK_DRIVERC* driver, IWindowIndex* windows);
  ~DatabaseHandler() override;

  const char* GetName() override { return "DatabaseHandler"; }
  // Rebuilds the element keys, reloads the tag register, saves and raises
  // the driver's bypass flag.
  int OnStartDocument() override;
  // Puts the bypass flag back.
  int OnEndDocument() override;
  int OnUnused(int32_t) override { return sdk::kSAXContinue; }
  int OnElementStart(const char* name) override;
  int OnCharacters(const char* text) override;
  int OnElementEnd(const char* name) override;
  int OnAttribute(const char* name, const char* value) override;
  // Also puts the bypass flag back when the reply ended early (a thrown
  // integer or a malformed reply).
  void Parse(const char* text) override;

  // Empties the tag register and reloads it from the driver module's
  // resource; true when it holds a term.
  bool LoadTagRegister(SDK_DRIVERC* driver);
  int32_t ElementKey(const char* name) const { return LookUpElementKey(m_ElementKeys, name); }
  void BindSetter(ElementData* item);
  void ApplyItem(ElementData* item);
  void ApplyValueInWindow(ElementData* item, int32_t window, const char* text);
  void ApplyListInWindow(ElementData* item, int32_t window);
  void CallSetter(ElementData* item, const char* text);
  // Whether one of the tag's index tags is "Window" or "SideIndex" (a name
  // found in "WindowSideIndex").
  static bool IsWindowIndexed(SDKTagBaseC* tag);

  // The setter of a term (its keyword index) for each value type.
  DatabaseSetter TextSetterFor(int32_t key);
  DatabaseSetter RationalSetterFor(int32_t key);
  DatabaseSetter LongSetterFor(int32_t key);

  const std::map<std::string, SDKTagBaseC*>& GetTagRegister() const { return m_TagRegister; }
  SDK_DRIVERC* GetDriver() const { return m_pDriver; }

  // --- The setters (tagdatabase_setters.cpp) ------------------------------------
  // The keyword setters, from tagdatabase.def.
#define DB_KEYWORD_SETTER(setter, other) \
  static int32_t setter(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item, const char* text);
#include "drvcore/tagdatabase.def"
  static int32_t SetLong_MaxPages(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item, const char* text);
  static int32_t SetLong_StampColor(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                    const char* text);
  static int32_t SetLong_Generic(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item, const char* text);
  static int32_t SetLong_ImprinterFont(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                       const char* text);
  static int32_t SetLong_BarcodeType(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                     const char* text);
  static int32_t SetLong_CharacterSet(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                      const char* text);
  static int32_t SetText_ColorTable(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                    const char* text);
  static int32_t SetText_SoundFile(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                   const char* text);
  static int32_t SetAscii_Generic(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                  const char* text);
  static int32_t SetRational_Resolution(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                        const char* text);
  static int32_t SetRational_Generic(SDK_DRIVERC* driver, DatabaseHandler* handler, ElementData* item,
                                     const char* text);
  // The text of the tag's first choice whose value is value; false when
  // none has it.
  static bool ChoiceTextOfValue(SDKTagBaseC* tag, int32_t value, std::string& text);
  // Leading blanks, a sign, decimal digits; 0 without digits.
  static int32_t DecimalNumber(const char* text);
  // Leading blanks, a sign, "0x", hexadecimal digits; 0 without digits.
  static int32_t HexNumber(const char* text);
  // The keyword index of a text (the handler's dictionary).
  static int32_t KeyOfText(DatabaseHandler* handler, const char* text);

 private:
  // The driver's bypass flag back as it was at the document start (once).
  void RestoreBypass();

  SDK_DRIVERC* m_pDriver;
  IWindowIndex* m_pWindows;
  std::map<std::string, int32_t> m_ElementKeys;
  std::map<std::string, SDKTagBaseC*> m_TagRegister;
  std::vector<int32_t> m_Keys;
  uint8_t m_bSavedBypass = 0;
  bool m_bBypassRaised = false;
  std::shared_ptr<ElementData> m_pItem;
  std::shared_ptr<ElementValue> m_pCamera;
};

class WindowConfigurationHandler : public CWmqTagReplyHandler, public IWindowIndex {
 public:
  explicit WindowConfigurationHandler(SDK_DRIVERC* driver);
  ~WindowConfigurationHandler() override;

  const char* GetName() override { return "WindowConfigurationHandler"; }
  int OnStartDocument() override;
  // Applies the windows.
  int OnEndDocument() override;
  int OnElementStart(const char* name) override;
  int OnElementEnd(const char* name) override;
  int OnAttribute(const char* name, const char* value) override;

  // The window given to a listed camera; 1 for any other.
  int32_t GetWindow(int32_t camera) override;
  // Gives every camera of the window list its window and format, then sets
  // the window counts.
  void ApplyWindows();
  // Gives the camera (its keyword index) the window and its format there;
  // counts it when it is enabled. Answers the next window of its side.
  int32_t ApplyCamera(int32_t window, int32_t camera, int32_t& count);
  // The camera key of a window-list keyword; 0 for any other.
  int32_t CameraKeyOf(int32_t keyword);

  const std::vector<int32_t>& GetCameraList() const { return m_CameraList; }

 private:
  SDK_DRIVERC* m_pDriver;
  std::map<std::string, int32_t> m_ElementKeys;
  std::map<int32_t, bool> m_Enabled;
  std::map<int32_t, int32_t> m_ImageFormat;
  std::map<int32_t, int32_t> m_Windows;
  std::vector<int32_t> m_CameraList;
  std::vector<int32_t> m_Keys;
  int32_t m_lCurrentItem = -1;
};
