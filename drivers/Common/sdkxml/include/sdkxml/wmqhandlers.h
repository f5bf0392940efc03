// The bases of the scanner reply handlers. A reply is a task text whose
// first child is "reportstatus" holding "status" with a keyword ("success"
// and so on). Element names are not compared as texts: each becomes its
// keyword key (CDictionary::GetKey; -1 for a name that is no keyword).
//
// Handlers are made on the caller's stack for one parse:
//   CWmqStatusHandler handler(&device);
//   handler.ParseString(reply);
//   if (!handler.IsSuccess()) ...
// They answer 3 (sdk::kSAXContinue) to go on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/sax.h"

class SDKXmlDeviceC;

class CWmqTaskHandler : public sdk::SAXContentHandlerC {
 public:
  explicit CWmqTaskHandler(SDKXmlDeviceC* owner);
  ~CWmqTaskHandler() override;

  const char* GetName() override { return "CWmqTaskHandler"; }
  int OnStartDocument() override;
  int OnEndDocument() override { return sdk::kSAXContinue; }
  int OnUnused(int32_t) override { return sdk::kSAXContinue; }
  // Current key = the name's key, pushed.
  int OnElementStart(const char* name) override;
  // The text replaces the kept text.
  int OnCharacters(const char* text) override;
  // Current key = the name's key; the top of the stack is popped.
  int OnElementEnd(const char* name) override;
  int OnAttribute(const char*, const char*) override { return sdk::kSAXContinue; }
  virtual int32_t KeyOf(const char* name);
  // The top of the key stack (inside OnElementEnd, after the pop, the
  // enclosing element's key); -1 when the stack is empty.
  virtual int32_t ParentKey();

  const char* GetText() const { return m_Text.c_str(); }
  int32_t GetElementKey() const { return m_nKey; }
  // A zero-padded decimal text: leading "0"s skipped, the rest read as
  // atoi does; nothing left gives 0.
  static int32_t ParseNumber(const char* text);

 protected:
  void Cleanup();
  void Push(int32_t key) { m_Keys.push_back(key); }
  void Pop() {
    if (!m_Keys.empty()) m_Keys.pop_back();
  }
  bool StackEmpty() const { return m_Keys.empty(); }

  SDKXmlDeviceC* m_pOwner;

 private:
  std::unique_ptr<sdk::SAXParserC> m_pParser;
  int32_t m_nKey = -1;
  std::vector<int32_t> m_Keys;
  std::string m_Text;
};

class CWmqStatusHandler : public CWmqTaskHandler {
 public:
  explicit CWmqStatusHandler(SDKXmlDeviceC* owner) : CWmqTaskHandler(owner) {}
  const char* GetName() override { return "CWmqStatusHandler"; }
  // At the end of "status" (218) the status becomes the key of its text and
  // the answer is 0 (the status is all this handler needs).
  int OnElementEnd(const char* name) override;
  // 446 ("success") until a status element says otherwise, also for a reply
  // without one; -1 for a status that is no keyword.
  virtual int32_t GetStatus() { return m_nStatus; }
  // Back to 446 before the handler reads another reply for its status.
  void ResetStatus() { m_nStatus = 446; }
  virtual bool IsSuccess() { return GetStatus() == 446; }

 protected:
  int32_t m_nStatus = 446;
};

// Writes the reader's errors into the trace.
class CWmqErrorhandler : public sdk::SAXErrorHandlerC {
 public:
  HRESULT OnError(ISAXLocator* locator, const WCHAR* message, HRESULT code) override;
  HRESULT OnFatalError(ISAXLocator* locator, const WCHAR* message, HRESULT code) override;
  HRESULT OnIgnorableWarning(ISAXLocator* locator, const WCHAR* message, HRESULT code) override;
  virtual const char* GetName() { return "CWmqErrorhandler"; }

 private:
  HRESULT Report(const char* callback, ISAXLocator* locator, const WCHAR* message, HRESULT code);
};

// The model name of a reply holding "string" elements: "id" with the
// keyword "model" followed by "value" with the name.
class CWmqGetModelHandler : public CWmqStatusHandler {
 public:
  explicit CWmqGetModelHandler(SDKXmlDeviceC* owner) : CWmqStatusHandler(owner) {}
  const char* GetName() override { return "CWmqGetModelHandler"; }
  int OnStartDocument() override;
  int OnElementEnd(const char* name) override;
  int32_t GetStatus() override { return m_nStatusCopy; }
  const std::string& GetModel() const { return m_Model; }

 private:
  std::string m_Model;
  int32_t m_nStatusCopy = 446;
};

// Copies the device's event name ("eventname" inside "reporteventname") and
// the driver-extension process id ("piddriverext") of the interfaceopen
// reply into the XML device.
class CWmqInterfaceOpenReportHandler : public CWmqStatusHandler {
 public:
  explicit CWmqInterfaceOpenReportHandler(SDKXmlDeviceC* owner) : CWmqStatusHandler(owner) {}
  const char* GetName() override { return "CWmqInterfaceOpenReportHandler"; }
  int OnElementEnd(const char* name) override;
};
