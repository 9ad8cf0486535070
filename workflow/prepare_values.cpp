#include "workflow/prepare_values.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/lang_format.h"
#include "config/lang_table.h"
#include "config/settings.h"
#include "config/station_texts.h"
#include "ids/id_list.h"
#include "ids/image_names.h"
#include "ids/staging.h"
#include "ids/value_rules.h"
#include "image/dir_helpers.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "record/record_texts.h"
#include "ui/dialog_template.h"
#include "ui/value_field.h"

namespace velk {

namespace {

// Where every item's file goes, in the stored form, with the folder it
// needs.
struct StagedFile {
  std::string path;
  std::string folder;
};

// The red text refusing item's file at relative (its path in the image)
// for fault.
std::string ImagePathRefusal(const IdItem& item, const std::string& relative,
                             ImagePathFault fault) {
  if (fault == ImagePathFault::kTooDeep) {
    return FormatLangText(GetLangString(kTextImageTooDeep),
                          {item.name, relative, static_cast<long long>(kMaxImageFolderDepth)});
  }
  return FormatLangText(GetLangString(kTextImageNameRefused), {item.name, relative});
}

// Plans every item's file; false, with the red text in refusal, when some
// item's file would leave the staging folder, or has a path the image
// builder would refuse (a name FAT cannot hold, folders nested too deep,
// a name differing from another item's only in case): such a burn would
// fail only once the image is built.
bool PlanStaging(const std::vector<IdItem>& items, const char* option, const std::string& root,
                 std::vector<StagedFile>& files, std::string& refusal) {
  files.clear();
  std::vector<std::string> relatives;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string relative;
    StagedFile f;
    if (!root.empty() && ImageRelativeItemPath(option, items[i].fileName, relative)) {
      f.path = root + '\\' + relative;
      const std::size_t cut = f.path.rfind('\\');
      f.folder = f.path.substr(0, cut);
    }
    if (f.path.empty() || f.path.size() >= plat::kMaxPath) {
      refusal = WrapForLog(FormatLangText(LangText(kTextStagingRefused), {items[i].name}));
      return false;
    }
    if (const ImagePathFault fault = CheckImageItemPath(relative); fault != ImagePathFault::kNone) {
      refusal = ImagePathRefusal(items[i], relative, fault);
      return false;
    }
    files.push_back(std::move(f));
    relatives.push_back(std::move(relative));
  }
  if (const std::size_t i = FindImageCaseClash(relatives); i != std::string::npos) {
    refusal = FormatLangText(GetLangString(kTextImageNameClash), {items[i].name, relatives[i]});
    return false;
  }
  return true;
}

// Why the list entry item's source offers (text, at its current index)
// cannot be burned, as the red text for it; empty when it can. Such an
// entry is passed over, never burned: a MAC that is none, or a text the
// code page could not spell and would burn with replacement characters.
std::string UnusableEntryText(const IdItem& item, const std::string& text) {
  const IdList& list = item.idList;
  const auto index = static_cast<std::size_t>(list.currentIndex);
  unsigned why = 0;
  std::string mac = text;
  if (list.unspelled(index)) {
    why = kTextListEntryUnspelled;
  } else if (item.kind == kKindMac && FormatBurnableMac(mac) == 0) {
    why = kTextListEntryNotMac;
  } else {
    return "";
  }
  const auto line = static_cast<long long>(list.line(index));
  return record::TextWithLines(FormatLangText(LangText(why), {item.name, line}),
                               {text, item.listPath});
}

// The red text refusing a value (as typed, or as the pool gave it) that
// is no MAC.
std::string NotMacText(const IdItem& item, const std::string& text) {
  return record::TextWithLines(FormatLangText(LangText(kTextValueNotMac), {item.name}), {text});
}

class Preparation {
 public:
  Preparation(StationHost& station, UnusableEntry* unusable)
      : station_(station), items_(station.Config().items), unusable_(unusable) {}

  int Run();

 private:
  int Refuse(int code, const std::string& text, bool clearFirst) {
    station_.AppendLog(text.c_str(), kLogRed, clearFirst);
    return code;
  }
  int RefuseNamed(int code, unsigned text, const IdItem& item) {
    return Refuse(code, WrapForLog(FormatLangText(LangText(text), {item.name})), true);
  }
  // Writes item i's value text in its staged form as the item's file;
  // kPrepareOk or the refusal.
  int Stage(std::size_t i, const std::string& text) {
    const std::string staged =
        StagedValue(station_.Config().settings.sourceMode, items_[i].kind, text);
    CreateDirectoryPath(files_[i].folder.c_str());
    if (WriteValueFile(staged.c_str(), files_[i].path.c_str()) != 0) {
      return RefuseNamed(kPrepareFileNotWritten, kTextFileNotWritten, items_[i]);
    }
    return kPrepareOk;
  }
  int FromLists();
  int FromFields(bool increaseMode);
  // Refusals before anything is staged: no item at all, or a list file
  // that did not load; kPrepareOk when there is none.
  int RefuseBeforeStaging();

  // Refuses item i's entry the station cannot burn: given to the caller
  // when it passes such entries over, else shown.
  int RefuseUnusable(std::size_t i, std::string text) {
    if (unusable_ == nullptr) return Refuse(kPrepareListUnusable, text, true);
    *unusable_ = UnusableEntry{i, std::move(text)};
    return kPrepareListUnusable;
  }

  StationHost& station_;
  std::vector<IdItem>& items_;
  std::vector<StagedFile> files_;
  UnusableEntry* unusable_;
};

int Preparation::RefuseBeforeStaging() {
  const StationSettings& settings = station_.Config().settings;
  const std::int32_t mode = settings.sourceMode;
  if (KnownSourceMode(mode) && items_.empty()) {
    // An empty image would be burned and reported as a success.
    return Refuse(kPrepareNoItems, GetLangString(kTextNoItems), true);
  }
  if (mode != kSourceListFile || settings.FromPool()) return kPrepareOk;
  for (const IdItem& item : items_) {
    if (item.listLoadFailure.empty()) continue;
    // Its list is empty because its file did not load: the operator is
    // told why before being told it is used up.
    station_.AppendLog(item.listLoadFailure.c_str(), kLogRed, true);
    return Refuse(kPrepareListUsedUp, FormatLangText(GetLangString(kTextItemUsedUp), {item.name}),
                  false);
  }
  return kPrepareOk;
}

int Preparation::Run() {
  if (const int refused = RefuseBeforeStaging(); refused != kPrepareOk) return refused;
  char iniPath[plat::kMaxPath];
  StationFilePath("velkids.ini", iniPath);
  char option[kTextSize];
  ReadOption(iniPath, plat::kSettingPath, option);
  char root[plat::kMaxPath];
  const std::string rootPath = station_.WorkFilePath("privatedata", root) != 0 ? root : "";
  std::string refusal;
  if (!PlanStaging(items_, option, rootPath, files_, refusal)) {
    return Refuse(kPrepareStagingRefused, refusal, true);
  }
  if (!rootPath.empty()) {
    // What an earlier burn or configuration left here must not reach this
    // device's image.
    _DeletePath(rootPath.c_str());
    CreateDirectoryPath(rootPath.c_str());
  }
  switch (station_.Config().settings.sourceMode) {
    case kSourceListFile:
      return FromLists();
    case kSourceScan:
      return FromFields(false);
    case kSourceAutoIncrease:
      return FromFields(true);
    default:
      return kPrepareBadSourceMode;
  }
}

int Preparation::FromLists() {
  std::string text;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    IdItem& item = items_[i];
    const bool fromPool = station_.Config().settings.FromPool();
    if (fromPool) {
      text = item.value;  // reserved from the pool for this burn
    } else {
      TakeNextListValue(item.idList, text);
    }
    if (text.empty()) {
      return Refuse(kPrepareListUsedUp, FormatLangText(GetLangString(kTextItemUsedUp), {item.name}),
                    true);
    }
    if (!fromPool) {
      if (std::string why = UnusableEntryText(item, text); !why.empty()) {
        return RefuseUnusable(i, std::move(why));
      }
    }
    if (item.kind == kKindMac && FormatBurnableMac(text) == 0) {
      return Refuse(kPrepareListBadMac, NotMacText(item, text), true);
    }
    plat::CopyBounded(item.value, text);
    if (const int r = Stage(i, text); r != kPrepareOk) return r;
  }
  return kPrepareOk;
}

int Preparation::FromFields(bool increaseMode) {
  ui::Window& window = station_.Window();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    IdItem& item = items_[i];
    const int edit = ui::ValueFieldOf(item, i);
    std::string text = window.ControlText(edit);
    // A value the field cannot hold whole would be burned cut short.
    const bool fits = text.size() < kTextSize && text.find('\0') == std::string::npos;
    plat::CopyBounded(item.value, text);
    if (!fits || CheckValueSpec(item) == 0) {
      return Refuse(kPrepareSpecFailed,
                    FormatLangText(GetLangString(kTextValueOffSpec), {item.name, item.pattern}),
                    false);
    }
    if (item.kind == kKindMac && FormatBurnableMac(text) == 0) {
      return Refuse(kPrepareTypedBadMac, NotMacText(item, text), true);
    }
    if (const int r = Stage(i, text); r != kPrepareOk) return r;
    if (increaseMode) {
      item.increase =
          window.Check(ui::kIdIncreaseFirst + static_cast<int>(i)) == ui::kChecked ? 1 : 0;
      // Its value would be offered again and again, held by the unit before.
      if (const std::string refusal = BadRadixText(item); !refusal.empty()) {
        return Refuse(kPrepareBadRadix, refusal, true);
      }
    }
  }
  return kPrepareOk;
}

}  // namespace

int PrepareValues(StationHost& station) { return Preparation(station, nullptr).Run(); }

int PrepareValues(StationHost& station, UnusableEntry& unusable) {
  return Preparation(station, &unusable).Run();
}

std::string BadRadixText(const IdItem& item) {
  if (item.increase == 0 || RadixCounts(item.radix)) return "";
  return WrapForLog(
      FormatLangText(LangText(kTextBadRadix), {item.name, static_cast<long long>(item.radix)}));
}

}  // namespace velk
