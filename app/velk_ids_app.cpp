#include "app/velk_ids_app.h"

#include <string>

#include "config/lang_table.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/process_list.h"

namespace velk {

// The sibling tools drive the same devices and must not run beside the
// station. Program files carry the platform's program suffix (none on
// Linux), and the names are compared without regard to case.
std::vector<std::string> SiblingToolNames() {
  return {std::string("OrvaneSuit") + plat::kProgramSuffix,
          std::string("OrvaneUSBPro") + plat::kProgramSuffix};
}

std::string StationProgramName() { return std::string("VelkSN") + plat::kProgramSuffix; }

bool CVelkIDsApp::InitInstance(ui::Window& window, const DialogSetup& setup) {
  for (const std::string& name : SiblingToolNames()) {
    if (plat::IsProcessRunning(name.c_str()) == 1) {
      // The language table is made here, before the window's, so that the
      // box speaks the language file's language too.
      char lanPath[plat::kMaxPath] = {};
      LanguageFilePath(lanPath);
      window.MessageBox(GetLangString(kTextSiblingToolsRunning, GetLangTable(lanPath)), "VelkSN",
                        ui::kMbOk);
      return false;
    }
  }
  // Another copy of the station: it goes by the station's fixed name.
  if (plat::IsProcessRunning(StationProgramName().c_str()) == 1) return false;

  CVelkIDsDlg dialog(window);
  if (setup) setup(dialog);
  window.RunModal(dialog);
  return false;
}

}  // namespace velk
