// What the burn, the read-back and the value preparation need of the main
// dialog that owns them: its configuration and items, the connected device,
// the file-system library, the burn record, its window (value fields, check
// boxes, buttons), its message log and the saving of its settings. The main dialog
// implements it; tests implement it over the headless window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "ui/window.h"

struct FSOpFun;

namespace velk {

namespace record {
struct StationJournal;
}
namespace label {
class LabelStation;
}

struct StationConfig;
struct DeviceSession;

// Colours the station passes to AppendLog.
inline constexpr ui::Colour kLogRed = 0x000000FF;
inline constexpr ui::Colour kLogGreen = 0x0000FF00;
// Keeps the colour of the previous message.
inline constexpr ui::Colour kLogKeepColour = 0x00FFFFFF;

class StationHost {
 public:
  virtual ~StationHost() = default;

  virtual StationConfig& Config() = 0;
  virtual DeviceSession& Device() = 0;
  // The file-system library's interface; null when not loaded.
  virtual const FSOpFun* FileSystem() = 0;
  // The burn record as opened at start-up (off, open, or on but unusable).
  virtual record::StationJournal& Journal() = 0;
  virtual ui::Window& Window() = 0;
  // The labels of verified units; null when the host prints none.
  virtual label::LabelStation* Labels() { return nullptr; }

  // Writes text into the message log in colour (kLogKeepColour: the
  // previous message's colour), clearing the log first when clearFirst.
  virtual void AppendLog(const char* text, ui::Colour colour, bool clearFirst) = 0;
  // Writes the settings and the items' progress to velkids.ini. Returns 0
  // when saved, non-zero when the file could not be written (the settings
  // stay in memory).
  virtual int SaveSettings() = 0;
  // Where the burn and the read-back keep their working files (the image
  // "tmp.data", the staging folders "privatedata" and "private", the read
  // item "readitem.txt") as StationFilePath gives
  // them: beside the station, or in a gang slot's own folder. Returns the
  // length stored in dest (260 bytes), 0 when it does not fit.
  virtual int WorkFilePath(const char* name, char* dest) { return StationFilePath(name, dest); }
  // Takes and prepares the values of the next burn; by default
  // PrepareFreeValues (workflow/free_values.h). A gang slot takes them
  // through the gang's one allocator instead.
  virtual int PrepareBurnValues(std::vector<std::string>& notices);
  // Before the values are taken: loads again the list files edited since
  // they were loaded; by default ReloadEditedLists (workflow/list_edits.h).
  // A gang slot leaves it to the gang's allocator, which owns the lists.
  virtual int ReloadLists(std::vector<std::string>& notices);
};

}  // namespace velk
