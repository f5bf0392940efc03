// The device events: a thread waits on the scanner library's named event
// and turns the library's event list into the image event and the online
// flag; the scan side waits on the image event.
#include <cstring>
#include <string>

#include "handlevalue.h"
#include "sdklib/debug.h"
#include "sdkxml/xmldevice.h"
#include "win32/handle.h"
#include "win32/sync.h"

void SDKXmlDeviceC::StopEventThread() {
  m_bStopEvents = true;
  if (m_EventThread.joinable()) m_EventThread.join();
  if (m_hDeviceEvent) {
    CloseHandle(m_hDeviceEvent);
    m_hDeviceEvent = nullptr;
  }
}

// A restart keeps the image event it has (reset), so that no image event is
// left behind unclosed and a waiter keeps the same handle.
void SDKXmlDeviceC::StartEventHandler(bool enable) {
  StopEventThread();
  m_bStopEvents = false;
  if (enable) {
    if (m_hImageEvent)
      ResetEvent(m_hImageEvent);
    else
      m_hImageEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_hDeviceEvent = OpenEventA(EVENT_ALL_ACCESS, FALSE, GetEventName());
    SDKDebugTrace("SDKXmlDeviceC::StartEventHandler creating a named event (%s) == 0x%x", GetEventName(),
                  HandleValue(m_hDeviceEvent));
    if (m_hDeviceEvent) {
      m_bEventThreadRunning = true;
      m_EventThread = std::thread(DriverEventHandler, this);
      return;
    }
  }
  m_bOnline = true;
}

void SDKXmlDeviceC::DriverEventHandler(SDKXmlDeviceC* device) {
  SDKDebugTrace("DriverEventHandler::started");
  for (;;) {
    const DWORD waited = WaitForSingleObject(device->m_hDeviceEvent, 250);
    if (waited == WAIT_TIMEOUT) {
      if (device->m_bStopEvents) break;
      continue;
    }
    if (waited != WAIT_OBJECT_0) break;
    SDKDebugTrace("DriverEvent fired");
    CMemoryStream stream(1024);
    device->GetEventList(stream);
    const char* text = stream.GetBuffer() ? reinterpret_cast<const char*>(stream.GetBuffer()) : "";
    device->LogRequest(text);
    const std::string reply = text;
    for (size_t cursor = 0;;) {
      size_t at = reply.find("<event>imageavailable", cursor);
      if (at != std::string::npos) {
        SDKDebugTrace("DriverEventHandler::Setting imageavailable event");
        SetEvent(device->m_hImageEvent);
      } else if ((at = reply.find("<event>deviceonline", cursor)) != std::string::npos) {
        device->m_bOnline = true;
      } else if ((at = reply.find("<event>deviceoffline", cursor)) != std::string::npos) {
        device->m_bOnline = false;
        SetEvent(device->m_hImageEvent);
      } else {
        break;
      }
      cursor = at + 1;
    }
  }
  device->m_bEventThreadRunning = false;
  SetEvent(device->m_hImageEvent);
  SDKDebugTrace("DriverEventHandler::ended");
}

// While no event thread runs nothing will signal the image event again, so
// the wait takes no time: a page start then asks for its image at once and
// polls. The flag is set in every case, so the page start knows it waited.
uint32_t SDKXmlDeviceC::WaitForAvailableImage(int32_t milliseconds) {
  if (!m_hImageEvent) {
    m_bWaitedForImage = true;
    return 0;
  }
  SDKDebugTrace("SDKXmlDeviceC::WaitForAvailableImage(%d) - waiting for an image...", static_cast<int>(milliseconds));
  const DWORD timeout = m_bEventThreadRunning ? static_cast<DWORD>(milliseconds) : 0;
  const DWORD result = WaitForSingleObject(m_hImageEvent, timeout);
  SDKDebugTrace("SDKXmlDeviceC::WaitForAvailableImage(%d) - %s", static_cast<int>(milliseconds),
                result == 0 ? "got an image" : "wait abandoned");
  m_bWaitedForImage = true;
  return result;
}
