// What the tag model asks of the object that holds the tags. The driver base
// answers from its own state (SDKDriverBaseC implements every function); a
// tag without a host answers as the defaults below do, and a test can hold
// tags in a small host of its own instead of a whole driver.
//
// A tag records its host when it is made or given a driver
// (SDKTagBaseC::SetDriver) and asks it:
// - while reading and writing: the bypass flag, the "Window" tag, whether a
//   scan is running and the calling thread is the driver thread (the scan
//   side's values);
// - at Initialize: its index tags by name;
// - through tag cells: the value cache, suspended while a cell reads;
// - for the value cache: a key that changes whenever a read could answer
//   differently, which the tags' writes advance.
#pragma once

#include <atomic>
#include <cstdint>

class SDKTagBaseC;

class SDKTagHostC {
 public:
  virtual ~SDKTagHostC() = default;

  // Adds a tag to the host's tag table (the tag's gate does it when the tag
  // is made); a host without a table ignores it.
  virtual void RegisterTag(SDKTagBaseC*) {}
  // The bypass flag: while set, the tags' rules (applicability, choices) are
  // not applied. SetDefault raises it for its walk and puts it back.
  virtual bool GetBypassRules() { return false; }
  virtual void SetBypassRules(bool) {}
  // The "Window" tag, or null.
  virtual SDKTagBaseC* GetWindowTag() { return nullptr; }
  // Whether a scan is running (the driver's scanning flag, raised when a
  // scan starts and lowered when its scan thread ends): with a snapshot, the
  // driver thread then reads and writes the scan side's values.
  virtual bool IsScanning() { return false; }
  // Whether the calling thread is the driver thread (the scan thread).
  virtual bool IsDriverThread() const { return false; }
  // The tag of the name, compared without regard to case: GetTagByName
  // throws -4502 when there is none, FindTagByName answers null.
  // (The base GetTagByName asks FindTagByName.)
  virtual SDKTagBaseC* GetTagByName(const char* name);
  virtual SDKTagBaseC* FindTagByName(const char*) { return nullptr; }
  // The value cache of the guarded long reads: whether it is on, and its
  // start and end over every tag of the table.
  virtual bool IsValueCacheOn() { return false; }
  virtual void BeginValueCache() {}
  virtual void EndValueCache() {}
  // The key a cached value is kept under: a value is served from the cache
  // only while the key is the one it was read under. The base counts the
  // writes the tags report (ValuesChanged); a host adds whatever else of
  // its own a read depends on.
  virtual uint32_t ValueGeneration() { return m_ValueWrites.load(std::memory_order_relaxed); }
  // A tag's stored values may have changed (any thread, any side).
  void ValuesChanged() { m_ValueWrites.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> m_ValueWrites{0};
};
