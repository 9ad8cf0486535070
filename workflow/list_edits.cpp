#include "workflow/list_edits.h"

#include "config/lang_format.h"
#include "config/settings.h"
#include "config/station_texts.h"
#include "ids/list_edit.h"
#include "ids/list_load_text.h"
#include "platform/paths.h"
#include "record/station_journal.h"

namespace velk {

int ReloadEditedLists(StationHost& station, std::vector<std::string>& notices) {
  return ReloadEditedLists(
      station.Config(), [&station] { return station.SaveSettings(); },
      [&station](const std::string& text) { station.AppendLog(text.c_str(), kLogRed, true); },
      notices);
}

int ReloadEditedLists(StationConfig& config, const std::function<int()>& save,
                      const std::function<void(const std::string&)>& refuse,
                      std::vector<std::string>& notices) {
  if (config.settings.sourceMode != kSourceListFile || record::BurnsFromPool(config)) return 0;
  bool reloaded = false;
  int result = 0;
  for (IdItem& item : config.items) {
    // A relative list path counts from the station folder.
    const std::string file = plat::StationRelativePath(item.listPath);
    if (!ListFileChanged(item.idList, file)) continue;
    bool differs = false;
    ListLoadError error;
    if (ReloadEditedList(item, file, differs, &error) == 0) {
      if (refuse) {
        refuse(WrapForLog(FormatLangText(LangText(kTextListEditedNotLoaded), {item.name})) +
               "\r\n" + ListLoadFailureText(file, error));
      }
      result = kListEditNotLoaded;
      break;
    }
    if (!differs) continue;
    reloaded = true;
    const IdList& list = item.idList;
    const std::string next = static_cast<std::size_t>(list.currentIndex) < list.size()
                                 ? std::string(list.id(static_cast<std::size_t>(list.currentIndex)))
                                 : std::string("-");
    notices.push_back(WrapForLog(FormatLangText(LangText(kTextListEdited), {item.name, next})) +
                      "\r\n" + item.listPath);
  }
  if (reloaded && save && save() != 0) {
    notices.push_back(WrapForLog(LangText(kTextProgressNotSaved)));
  }
  return result;
}

int StationHost::ReloadLists(std::vector<std::string>& notices) {
  return ReloadEditedLists(*this, notices);
}

}  // namespace velk
