// The pages the driver keeps for its preview window: one page of the
// runtime's page memory per scanned window, with the window's number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One preview page. Construction makes an empty page in page memory (page 0
// and the page-memory error in Error() when it cannot); destruction frees it.
class WindowVyxmPage {
 public:
  WindowVyxmPage();
  ~WindowVyxmPage();
  WindowVyxmPage(const WindowVyxmPage&) = delete;
  WindowVyxmPage& operator=(const WindowVyxmPage&) = delete;

  // The page-memory result of making the page (negative: no page).
  int32_t Error() const { return m_lError; }

  int32_t m_lWindow = 0;  // the window number (1, 2 ... front; -1, -2 ... back)
  int32_t m_hPage = 0;    // the page-memory page, 0 when none

 private:
  int32_t m_lError = 0;
};

// The driver's growable list of preview pages, in scan order.
using WindowVyxmPageListC = std::vector<std::unique_ptr<WindowVyxmPage>>;
