// The XML device of the scanner-series drivers: the device that speaks the
// task protocol to the scanner library. It sits on the network device and
// the pass-through transports, all virtual bases, so that the driver object
// that derives from it is its own single device.
//
// It turns command structures into task texts (xmlwriter.h) and hands each
// task to the pass-through ExecuteCdb: command block = the task's bytes,
// command length = the stream's size (which counts the four zero bytes),
// no data, the task's execution code as flags. The driver object's
// ExecuteCdb routes the task to the scanner library.
//
// Field names of a command say how each field is written:
//   "cdata_" + rest      the text goes inside CDATA;
//   "xml_" + rest        the field references a text written raw;
//   "n_" name "_" suffix a repeated element: "n_" and the part from the
//                        last "_" on go ("n_e_value_01" is an "e_value");
//   t "_" qualifiers name  typed with letter t; qualifier segments end in
//                        "_": "0x..." the alternate form, "w" digits the
//                        width; the element is the text after the last "_";
//   anything else        untyped; the element is the field's name.
// Letters: x/X hexadecimal ("%", "#" with 0x, "0*" with a width of 1 or
// more; width 8 for a 32-bit field, 4 otherwise), b true/false, c/l/s a
// child command written in place, e a keyword's text (its number when the
// dictionary has none; EmptyElementValue an element without text), f
// "%u.%u" of the 16-bit halves, i signed decimal (16-bit fields
// sign-extended); other letters write nothing. Fields holding NotSetValue
// are never written.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdklib/command.h"
#include "sdklib/transports.h"
#include "sdklib/message.h"
#include "sdkxml/configsettings.h"
#include "sdkxml/dictionary.h"
#include "sdkxml/mappedimage.h"
#include "sdkxml/wmqdriver.h"

class CWmqStatusHandler;

class CXmlStreamWriter;

// Execution codes of a task (the flags of ExecuteCdb).
inline constexpr uint32_t EXEC_CMD_SESSIONBEGIN = 2;
inline constexpr uint32_t EXEC_CMD_SESSIONEND = 4;
inline constexpr uint32_t EXEC_CMD_INTERFACEOPEN = 32;
inline constexpr uint32_t EXEC_CMD_INTERFACECLOSE = 64;

class SDKXmlDeviceC : public virtual SDKNetworkDevC,
                      public virtual SDKSTIPassthroughC,
                      public virtual SDKScsiC,
                      public virtual SDKDevC {
 public:
  SDKXmlDeviceC();
  ~SDKXmlDeviceC() override;

  // --- Opening and closing (xmldevice.cpp) -------------------------------------
  // Opens the named device: "None" (any case) makes the device simulated;
  // "Network - " and "Citrix" names go to the network device; any other
  // name is a scanner of this computer ("STI - " and the last four
  // characters of its still-image name, or "Network" for the scanner the
  // library of the connection text serves), whose library is loaded and
  // its interface opened. Errors are thrown: -4405 (no such scanner, or no
  // keyword dictionary), -4437 (the library or its interface failed).
  void Open(const char* name) override;
  // Ends a network connection (the network device's close), closes the
  // library's interface and unloads it; errors are swallowed.
  void Close() override;
  // Serving a network peer (sdklib/transports.h): a new connection starts
  // with no image handed out.
  int32_t Connect() override;
  // A network peer's local write 7 (which maps an image by its file name or
  // "<osmem>" descriptor) runs only for an image that a reply of this
  // device's library named (an "imagefilename" element) and whose "imageend"
  // has not been sent since: any other name could read any file of this
  // computer, or another process's memory, back through the local read 2.
  // Every other command may run.
  bool AcceptsPeerCommand(const void* command, uint32_t commandLength, const void* data, uint32_t dataLength,
                          uint32_t flags) override;
  // True when the scanner library is loaded (the driver object answers
  // by the device name instead).
  bool IsSupportedDevice(const char* device) override;
  // The device is open: set at the end of every successful Open (the
  // simulated and network devices too), cleared by Close.
  bool IsConnected() const { return m_bConnected; }

  // The model name, asked once from the library through a session begin
  // (load false: only the cached name). Errors are swallowed; the answer
  // is empty when the library gave no model.
  std::string QueryModelName(bool load);
  // The known model the name is part of becomes the device name and its
  // library is loaded: true when the library was loaded by this call.
  bool SelectModel(const char* name);
  // The first known model that equals or contains the name (exact case);
  // empty when none does.
  std::string FindModelLibrary(const char* name);
  // The known models (one list for the process), seeded once per process
  // from the driver module's string 197 (a comma-separated list) while the
  // list is empty; answered as a copy.
  std::vector<std::string> GetKnownModels();
  // Only while the list is empty: the pieces of a comma-separated text
  // (commas and blanks after a comma skipped, pieces not trimmed).
  static void AddKnownModels(const char* text);
  // 0 when appended, 1 when an equal entry was present.
  int32_t AddKnownModel(const char* name);
  // Empties the list and lets the next GetKnownModels seed it again (for
  // tests that start from a fresh process state).
  static void ForgetKnownModels();
  // "driverext.dll" first while usedem is on, then "driver.dll", from the
  // folder of the connection text. Answers whether the library is loaded.
  bool LoadModelLibrary();
  // The attached scanners as a list of NUL-terminated names ended by one
  // more NUL: 0 when the buffer then holds a name, -1 when not (also when
  // the list does not fit: the buffer then holds the empty list).
  int32_t GetDeviceList(char* buffer, uint32_t size);
  // The work folder "QORB Drivers\<folder name>" under the common
  // application-data folder, made on first use; empty while the folder
  // name is empty.
  std::string GetWorkFolder();
  void SetFolderName(const char* name);
  const char* GetFolderName() const { return m_FolderName; }
  // "QORB Drivers" of the common application-data folder (of the temporary
  // folder when there is none), made when missing: every work folder lies
  // in it.
  static std::string GetDriversFolder();
  void SetConnectionString(const char* text) { m_ConnectionString = text ? text : ""; }
  const std::string& GetConnectionString() const { return m_ConnectionString; }
  const std::string& GetModelCache() const { return m_ModelName; }
  // The devices of the last device list, by key (still-image key, or the
  // number of a known model in simulation).
  const std::map<std::string, std::string>& GetDeviceMap() const { return m_DeviceMap; }
  bool IsLibraryLoaded() const { return m_bLibraryLoaded; }

  // --- The settings file -------------------------------------------------------
  // Resets the record to its read defaults and reads the work folder's
  // "configsettings.xml" into it.
  void ReadConfigSettings();
  void WriteConfigSettings();
  ConfigSettings& GetConfigSettings() { return m_Settings; }
  std::string ConfigSettingsPath();

  // --- Device events (xmlevents.cpp) --------------------------------------------
  // (Re)starts the event thread with true (when the library's named event
  // opens), or stops it. The thread is joined before the event handle is
  // closed, so that it never touches a device that is going away.
  void StartEventHandler(bool enable);
  // Waits for the image event (-1: without limit) while the event thread
  // runs; without the thread the wait has the time-out 0, and without an
  // image event the answer is 0 at once. Sets the waited-for-image flag in
  // every case.
  uint32_t WaitForAvailableImage(int32_t milliseconds);
  bool HasWaitedForImage() const { return m_bWaitedForImage; }
  void SetWaitedForImage(bool waited) { m_bWaitedForImage = waited; }
  HANDLE GetImageEvent() const { return m_hImageEvent; }
  // Signalled when the page output releases the mapped image.
  HANDLE GetImageReleasedEvent() const { return m_Image.GetReleasedEvent(); }
  bool IsEventThreadRunning() const { return m_bEventThreadRunning; }

  // --- Task bodies -------------------------------------------------------
  // The command as an element of its own name, its fields inside.
  void SerializeCommand(CXmlStreamWriter& writer, const CMD& command);
  // One "setmany" holding a "set" (id, valuecurrent) per field.
  void SerializeSetMany(CXmlStreamWriter& writer, const CMD& command);
  // One "set" task per field; a field refused with -4778 (the scanner
  // lacks it) is skipped, any other error ends the sending.
  void SendFieldsOneByOne(CXmlStreamWriter& writer, const CMD& command);
  void SendFieldSet(CXmlStreamWriter& writer, const CMDField& field);

  // --- Senders ---------------------------------------------------------------
  void Send(const CMD& command, uint32_t executionCode);
  // One "setmany" task while the use-setmany flag is on, else one "set"
  // task per field.
  void SendSetMany(const CMD& command);
  // Sets a keyword (keywordValue when not 0) or an integer value of the key.
  void SetValue(int32_t key, int32_t keywordValue, int32_t value);
  void SendGetKey(int32_t key);
  void SendGet(const char* text);
  void SendExport(const char* id, const char* fileName, const char* text, bool saveImages);
  // The event-list request, straight to the library link with the caller's
  // stream receiving the reply (neither traced nor checked): 0 when the
  // library gave a reply, 1 when not.
  int32_t GetEventList(CMemoryStream& reply);
  // Both answer the flag's previous value.
  bool SetUseSetMany(bool flag);
  bool SetLogFullReplies(bool flag);

  // --- The XML-stream trace ---------------------------------------------------
  // One trace line (XML_STRM) per line of the text.
  void LogRequest(const char* text);
  // As LogRequest, but it stops with a line "</task>" after the line
  // "</reportstatus>" unless full replies are logged.
  void LogReply(const char* text);
  // A group "<xid name=...>" ... "</xid>" around one task; the name is the
  // task's top element, with ".<id>" when the task holds an id element.
  class TraceScope {
   public:
    explicit TraceScope(const char* task);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
    const std::string& GetName() const { return m_Name; }

   private:
    std::string m_Name;
  };
  // A pseudo-XML picture of the command (IO_CMD), two blanks a level.
  void DumpCommand(const CMD& command, int32_t level);

  // --- Execution -------------------------------------------------------------
  // Runs one command block: flags 0x08 a local read and 0x10 a local write
  // (the block's first byte is the operation, see xmlexecute.cpp), both
  // together nothing, neither an XML task for the scanner library, the
  // other bits its execution code. Answers 0, or the status key of a reply
  // that did not report success (273, "disconnected", when a device that is
  // not simulated has no library to send the task to).
  //
  // The local read commands fill the caller's buffer within the data length
  // the caller gives: read 8 writes its four bytes only into a buffer of
  // four bytes or more, reads 3 and 6 copy within the length, read 2 fills
  // the whole length.
  uint32_t Execute(const void* block, void* data, uint32_t dataLength, uint32_t flags);
  // While it lasts, the tasks the calling thread runs here have their
  // replies read for the status by the caller's handler (which may read
  // more of them) in place of a status handler of their own, and the scope
  // keeps the last reply text the handler read, so that the caller need not
  // read the same reply again (Read).
  class ReplyReaderScope {
   public:
    explicit ReplyReaderScope(CWmqStatusHandler& handler);
    ~ReplyReaderScope();
    ReplyReaderScope(const ReplyReaderScope&) = delete;
    ReplyReaderScope& operator=(const ReplyReaderScope&) = delete;
    // True when the handler's last read was of exactly this text; its
    // answer goes into result.
    bool Read(const char* reply, HRESULT& result) const {
      if (!m_bRead || !reply || m_Text != reply) return false;
      result = m_hResult;
      return true;
    }

   private:
    friend class SDKXmlDeviceC;
    CWmqStatusHandler& m_Handler;
    ReplyReaderScope* m_pOuter;
    std::string m_Text;
    HRESULT m_hResult = 0;
    bool m_bRead = false;
  };
  // The reply of the last task the calling thread ran (each thread sending
  // tasks reads its own reply); a remote device fetches it from the remote
  // side first.
  const char* GetReply();
  // A command without data phase: the XML device has nothing to do for it.
  void ExecuteNoData(const void* block, uint32_t length) { (void)block, (void)length; }

  // The device name and the online flag the device events keep.
  const char* GetDeviceName() const { return m_DeviceName.c_str(); }
  void SetDeviceName(const char* name) { m_DeviceName = name ? name : ""; }
  bool IsOnline() const { return m_bOnline; }
  void SetOnline(bool online) { m_bOnline = online; }

  // Whether this process is the client end of a remote session (the
  // module's client end of the channel exists, g_pCitrixClient): only then
  // are the first interfaceopen and sessionbegin replies cached for the
  // process and the session end and interface close answered without the
  // library. MarkRemoteSessionClient makes the client end (true) or deletes
  // it (false), as the remote-session client's entry calls do.
  static bool IsRemoteSessionClient();
  static void MarkRemoteSessionClient(bool client);

  // The reply every cached-away task of a remote-session client answers.
  static constexpr const char* kCannedReply =
      "<task bytes='00000000000000000159' id='00000000000000000044' reply='00000000000000000054'>  "
      "<reportstatus>\t <status>success</status>   </reportstatus></task>";

  // --- State the reply handlers fill ------------------------------------------
  CDictionary& GetDictionary() { return m_Dictionary; }
  CWmqDriver& GetLink() { return m_Link; }
  const char* GetEventName() { return m_EventName.get(); }
  void SetEventName(const char* text) { m_EventName.assign(text); }
  int32_t GetDriverExtPid() const { return m_nDriverExtPid; }
  void SetDriverExtPid(int32_t pid) { m_nDriverExtPid = pid; }
  // The scanner library runs a driver-extension process (the interfaceopen
  // reply named a process id other than 0).
  bool IsDemActive() const { return m_nDriverExtPid != 0; }
  // The image the local commands map and read (the page output releases it).
  CMappedImageFile& GetMappedImage() { return m_Image; }

 private:
  // Hands a finished task to ExecuteCdb.
  void Execute(CXmlStreamWriter& writer, uint32_t flags);
  // The event thread's body, and the stop of a running thread (stop flag,
  // join, the library's event handle closed).
  static void DriverEventHandler(SDKXmlDeviceC* device);
  void StopEventThread();

  ConfigSettings m_Settings;
  CDictionary m_Dictionary;
  int32_t m_nDriverExtPid = 0;
  cch::managed_string m_EventName{260};
  CWmqDriver m_Link;
  // The image the local read 2 hands out (named by the local write 7), and
  // whether its shortfall has been traced.
  CMappedImageFile m_Image;
  bool m_bShortfallTraced = false;
  // The images the library's replies named whose image end has not been
  // sent (AcceptsPeerCommand).
  std::mutex m_HandedOutLock;
  std::set<std::string> m_HandedOut;
  std::string m_DeviceName;
  std::atomic<bool> m_bOnline{true};
  // The reply fetched from a remote device, made on the first remote
  // GetReply.
  std::unique_ptr<SDKMsgDataC<16384>> m_pRemoteReply;
  bool m_bUseSetMany = true;
  bool m_bLogFullReplies = false;
  std::atomic<bool> m_bWaitedForImage{false};
  std::string m_ModelName;
  HANDLE m_hDeviceEvent = nullptr;
  HANDLE m_hImageEvent = nullptr;
  std::atomic<bool> m_bStopEvents{false};
  std::thread m_EventThread;
  std::atomic<bool> m_bEventThreadRunning{false};
  char m_FolderName[64] = {};
  bool m_bLibraryLoaded = false;
  std::map<std::string, std::string> m_DeviceMap;
  std::string m_ConnectionString;
  std::string m_WorkFolder;
  bool m_bConnected = false;
};
