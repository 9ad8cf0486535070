// VelkSN: the station program. The system's window by default; --headless
// runs the same station on standard input and output.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/record_tools.h"
#include "app/station_folder.h"
#include "app/velk_ids_app.h"
#include "device/device_check.h"
#include "device/sim_folder.h"
#include "platform/console.h"
#include "platform/stop_signals.h"
#include "ui/headless/headless_window.h"
#include "ui/system_window.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  velk::StationOptions options;
  std::string error;
  if (!velk::ParseStationOptions(argc, argv, !velk::WantsHeadless(argc, argv), options, error)) {
    plat::UseStartersConsole();
    std::fprintf(stderr, "VelkSN: %s\nTry 'VelkSN --help'.\n", error.c_str());
    return 2;
  }
  // On Windows the station is a window program: everything else it does
  // writes to (and the headless run reads from) the console it was started
  // from.
  if (options.help || options.headless || options.checkDevices ||
      options.journalTool != velk::JournalTool::kNone) {
    plat::UseStartersConsole();
  }
  if (options.help) {
    std::fputs(velk::StationHelpText(), stdout);
    return 0;
  }
  // The journal tools work on the station folder as it is; the station
  // sets up a new one at its first start.
  const bool tool = options.journalTool != velk::JournalTool::kNone;
  if (tool || !options.checkDevices) {
    const int prepared = velk::PrepareStationFolder(options.stationDir, !tool, error);
    if (prepared != velk::kStationFolderOk) {
      std::fprintf(stderr, "VelkSN: %s\n", error.c_str());
      // Started from a desktop, nobody reads the error output: the window
      // says it, when there is a display to show it on.
      if (!tool && !options.headless) {
        std::string problem;
        std::unique_ptr<velk::ui::Window> window =
            velk::ui::CreateSystemWindow(argc, argv, problem, velk::NoWindowText);
        if (window != nullptr) {
          window->MessageBox("VelkSN: " + error, "VelkSN",
                             velk::ui::kMbOk | velk::ui::kMbIconError);
        }
      }
      return prepared == velk::kStationFolderClash ? 2 : 3;
    }
  }
  if (tool) return velk::RunJournalTool(options, stdout, stderr);
  if (options.simulate) velk::SetSimulationEnabled(1);
  if (options.checkDevices) {
    std::string report;
    const int usable = velk::WriteDeviceCheck(report);
    std::fputs(report.c_str(), stdout);
    return usable > 0 ? 0 : 1;
  }

  std::unique_ptr<velk::ui::Window> window;
  velk::CVelkIDsApp::DialogSetup setup;
  if (options.headless) {
    // A reader of the output that went away must not end the station
    // before it has saved its settings.
    plat::IgnoreBrokenPipes();
    velk::ui::HeadlessOptions headlessOptions;
    headlessOptions.inputFd = 0;
    headlessOptions.catchSignals = true;
    auto headless = std::make_unique<velk::ui::HeadlessWindow>(headlessOptions);
    velk::ui::HeadlessWindow* echo = headless.get();
    setup = [echo](velk::CVelkIDsDlg& dialog) {
      dialog.Log().SetEcho([echo](std::string_view text, velk::ui::Colour colour,
                                  bool replaced) { echo->PrintLogWrite(text, colour, replaced); },
                           [echo] { echo->PrintLogCleared(); });
    };
    window = std::move(headless);
  } else {
    std::string problem;
    window = velk::ui::CreateSystemWindow(argc, argv, problem, velk::NoWindowText);
    if (window == nullptr) {
      plat::UseStartersConsole();
      std::fputs(velk::NoWindowText(problem).c_str(), stderr);
      return 2;
    }
  }

  velk::CVelkIDsApp app;
  app.InitInstance(*window, setup);
  return 0;
}
