// The previews of the digital-stamp graphics: a PNG file loaded into a page
// of page memory through the tag library's format manager, and drawn into
// an item of an owner-drawn list box.
#pragma once

#include <cstdint>

#include "win32/ui/controls.h"

// What draws pictures into the items of an owner-drawn list: its resources
// taken and given back, a picture loaded from a file into a page, a page
// drawn into an item. Page is the handle of a loaded picture.
template <class Page>
class OwnerDrawInterface {
 public:
  virtual ~OwnerDrawInterface() = default;
  // True once every resource is held.
  virtual bool Initialize() = 0;
  // Frees page (when given) and gives the resources back.
  virtual void Release(Page page) = 0;
  // The picture of a file; a null page when none was made.
  virtual Page LoadPage(const char* path) = 0;
  // Kept for implementations that size their items themselves; no behaviour.
  virtual void Reserved(intptr_t, intptr_t, intptr_t) {}
  virtual void DrawItem(HWND window, const DRAWITEMSTRUCT* item, Page page) = 0;
};

// The driver's one set of preview resources over page memory (whose pages
// are 32-bit handles, 0 for none) and the tag library: page memory started
// on the thread, a format list (the connection) holding the PNG format
// library "fmtpng", and the drawing attributes (a page-memory view).
class VyxToolsResources : public OwnerDrawInterface<int32_t> {
 public:
  // The bits of the held-resource set, each set while its resource is not
  // held.
  static constexpr uint32_t kConnection = 1, kFormatLibrary = 2, kPageMemory = 4, kPage = 8;

  VyxToolsResources() = default;
  ~VyxToolsResources() override;
  VyxToolsResources(const VyxToolsResources&) = delete;
  VyxToolsResources& operator=(const VyxToolsResources&) = delete;

  // Takes the resources in order (page memory, the connection, the format
  // library, the drawing attributes: 4096 = 1, 4098 = 4, 4148 the window
  // colour); a step that fails skips the rest. True when page memory, the
  // connection and the format library are held.
  bool Initialize() override;
  void Release(int32_t page) override;
  // Opens the file as a document of the format list, creates a page and
  // copies page 1 onto it: its integer and rational tags (text tags are
  // not copied), then its data in blocks of up to 1024 bytes (the tags again
  // after each block) until a read or an append ends; the page is finished.
  // The page, also when the data broke off; 0 when none was made.
  int32_t LoadPage(const char* path) override;
  // Draws the page into the item: the item's rectangle filled with the
  // highlight colour when the item is selected (else the window colour), the
  // picture 3 pixels in from its top left corner, reduced to 250 lines when
  // it is longer than 255.
  void DrawItem(HWND window, const DRAWITEMSTRUCT* item, int32_t page) override;

  bool IsInitialized() const { return m_bInitialized; }
  uint32_t GetHeld() const { return m_dwHeld; }
  int32_t GetAttributes() const { return m_lAttributes; }

 private:
  int32_t m_lConnection = 0;
  int32_t m_lAttributes = 0;
  bool m_bInitialized = false;
  uint32_t m_dwHeld = kConnection | kFormatLibrary | kPageMemory | kPage;
};
