// A value the driver works out once per process (a setting every driver
// object reads alike, a list localised at its first use) and then keeps for
// every driver object and thread. Tests forget every such value through
// drvcore/testsupport.h, so that each test starts as a fresh process would.
#pragma once

#include <mutex>
#include <optional>

class DrvcoreReadOnceBaseC {
 public:
  DrvcoreReadOnceBaseC();
  DrvcoreReadOnceBaseC(const DrvcoreReadOnceBaseC&) = delete;
  DrvcoreReadOnceBaseC& operator=(const DrvcoreReadOnceBaseC&) = delete;
  virtual void Forget() = 0;

 protected:
  ~DrvcoreReadOnceBaseC() = default;
};

template <class T>
class DrvcoreReadOnceC final : public DrvcoreReadOnceBaseC {
 public:
  // The value the first call worked out with make(); the calls after it,
  // from any thread, get that one.
  template <class Make>
  T Get(Make make) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (!m_Value) m_Value.emplace(make());
    return *m_Value;
  }
  void Forget() override {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Value.reset();
  }

 private:
  std::mutex m_Lock;
  std::optional<T> m_Value;
};
