// The application: decides whether the station may start, then runs the
// main window until it closes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/velk_ids_dlg.h"
#include "ui/window.h"

namespace velk {

class CVelkIDsApp {
 public:
  // Called with the main window's logic before it runs (a headless window
  // hooks its log echo in here).
  using DialogSetup = std::function<void(CVelkIDsDlg&)>;

  // Refuses to start while a sibling flashing tool or another copy of the
  // station runs; otherwise runs the main window on window until it closes.
  // Returns false in every case: the application ends afterwards.
  bool InitInstance(ui::Window& window, const DialogSetup& setup = {});
};

// The executable file names the start-up check looks for on this platform:
// the sibling tools, in the order checked, and the station itself.
std::vector<std::string> SiblingToolNames();
std::string StationProgramName();

}  // namespace velk
