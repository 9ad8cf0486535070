// The station's main window logic: it owns every piece of station state for
// its whole life (settings and items, the outside components, the device
// link, the input panel and the message log) and reacts to the operator's
// commands and to devices coming and going. It talks to its window only
// through ui::Window, so it runs the same over the Qt and the headless one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/gang_station.h"
#include "app/input_panel.h"
#include "app/message_log.h"
#include "config/lang_table.h"
#include "config/settings.h"
#include "device/connection.h"
#include "device/device_watch.h"
#include "label/label_station.h"
#include "platform/paths.h"
#include "record/station_journal.h"
#include "ui/window.h"
#include "workflow/station_host.h"

namespace velk {

class CVelkIDsDlg final : public ui::DialogHandler, public StationHost {
 public:
  explicit CVelkIDsDlg(ui::Window& window);
  // Saves the settings, stops watching devices and closes a connected
  // device; after the process was ended on purpose (a fatal start-up
  // condition) nothing is saved.
  ~CVelkIDsDlg() override;
  CVelkIDsDlg(const CVelkIDsDlg&) = delete;
  CVelkIDsDlg& operator=(const CVelkIDsDlg&) = delete;

  // ui::DialogHandler
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  bool PreTranslateKeyDown(int targetId, int key) override;
  void OnDeviceNotice(const DeviceNotice& notice) override;

  // StationHost
  StationConfig& Config() override { return config_; }
  DeviceSession& Device() override { return session_; }
  const FSOpFun* FileSystem() override { return fsOpFun_; }
  record::StationJournal& Journal() override { return journal_; }
  ui::Window& Window() override { return window_; }
  label::LabelStation* Labels() override { return &labels_; }
  void AppendLog(const char* text, ui::Colour colour, bool clearFirst) override;
  int SaveSettings() override;

  // Reads velkids.ini into the settings and items and builds the input
  // panel; a list file that does not load is said in red. Returns false
  // when it ended the process (a bad item line).
  bool LoadConfiguration();
  // Arrival of the device at devicePath (empty: the first one found):
  // connect, greet, and start what automatic operation asks for.
  void OnDeviceArrived(const std::string& devicePath = {});
  // Tells the operator, in red, why the device at path cannot be opened and
  // what to check.
  void ReportUnopenedDevice(const std::string& path, std::int32_t result);

  MessageLog& Log() { return log_; }
  const InputPanel& Panel() const { return panel_; }
  const DeviceWatch& Watch() const { return watch_; }

 private:
  // Start-up pieces, in the order the initialisation runs them.
  bool LoadComponents();
  // In red at start: a locale that cannot show the texts, a language file
  // that cannot be read.
  void SayWhatCannotBeRead(const char* lanPath);
  // Opens the burn record and recovers the burns an earlier run left
  // unfinished; what it finds goes to the log in red.
  void OpenBurnRecord();
  // Labels for verified units, as the [label] section asks (app/dlg_labels.cpp).
  void StartLabels();
  // Asks the operator to acknowledge every attempt of this station still in
  // doubt: those this start put in doubt and those earlier runs left.
  void ShowStillInDoubt();
  void SetOperationControls();
  void SetControlTexts();
  bool AskToUnplugDevices();
  // With velkids.ini's [slots]: starts the gang, or says in red why it
  // does not start (no unit is then burned at all).
  void StartGang();
  // The station's start-up recovery on its record (RecoverStation), its
  // texts in the log; 0 when it ran.
  int RecoverAtStart();
  // Ends the process with exitCode; nothing is saved afterwards.
  void EndProcess(int exitCode);

  // Commands.
  void OnOk(int id);
  void OnCancel(int id);
  void OnBurnCommand(int id);
  void OnReadCommand(int id);
  void OnWriteMode(int id);
  void OnReadMode(int id);
  void OnAutoOperation(int id);
  void OnClearLog(int id);
  void OnNoReadFlag(int id);
  void OnBrowseIdList(int id);
  // Loads the list at path for item index and shows it, or says why not.
  void UseIdList(std::size_t index, const std::string& path);
  void OnIncreaseCheck(int id);

  // Removal of the device at devicePath (empty: unknown).
  void OnDeviceRemoved(const std::string& devicePath);
  // The start-up steps; OnInitDialog runs them and remembers the outcome.
  bool InitDialog();
  std::string IniPath() const;
  // Removes what saves cut short by an earlier run left beside the files
  // the station saves whole (velkids.ini, the image).
  void RemoveSaveLeftovers();
  // Loads an item's list while the configuration is read; a list that does
  // not load keeps its red text in its item.
  int LoadListFile(IdList& list, const char* path);

  struct CommandRange {
    int first;
    int last;
    void (CVelkIDsDlg::*handler)(int id);
  };
  static const CommandRange kCommands[];

  ui::Window& window_;
  StationConfig config_;
  InputPanel panel_;
  MessageLog log_;
  LangTable* lang_ = nullptr;
  const FSOpFun* fsOpFun_ = nullptr;
  DeviceSession session_;
  record::StationJournal journal_;
  label::LabelStation labels_;
  DeviceWatch watch_;
  bool processEnded_ = false;
  bool configLoaded_ = false;
  // OnInitDialog ended successfully: device notices are acted on.
  bool initialised_ = false;
  // The list file dialog is open: an arrival waits (its device path) until
  // it closes.
  bool browsing_ = false;
  bool arrivalPending_ = false;
  std::string pendingArrival_;
  // velkids.ini declares slots: the classic station takes no unit.
  bool gangDeclared_ = false;
  std::unique_ptr<GangStation> gang_;  // the gang, when it started
};

// The language file the station reads: velksn.lan in the station folder,
// else the one beside the program (the path is empty when neither fits).
void LanguageFilePath(char (&path)[plat::kMaxPath]);

}  // namespace velk
