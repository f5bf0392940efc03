// What the dialog tests of the application-side libraries share: reading a
// combo box as a user sees it, and pictures of a dialog checked to be PNG
// files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "win32/ui/all.h"
#include "win32/ui/driver.h"

namespace applib::test {

// The texts of a combo box's entries, in order.
inline std::vector<std::string> comboEntries(HWND combo) {
  std::vector<std::string> out;
  const int n = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    const int length = static_cast<int>(SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0));
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    out.push_back(text.c_str());
  }
  return out;
}

// Queues a picture of the window as the PNG file `path` and a check that the
// file written is one.
inline void picture(win32::ui::Driver& driver, const win32::ui::Target& window, const std::string& path) {
  driver.savePicture(window, path).run([path] {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << path;
  });
}

}  // namespace applib::test
