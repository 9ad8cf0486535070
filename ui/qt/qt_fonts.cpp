#include "ui/qt/qt_fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <array>
#include <cmath>

#include "ui/qt/qt_dialog_units.h"
#include "ui/qt/qt_text.h"

namespace velk::ui::qt {
namespace {

// Character sets whose text needs a CJK font: Shift-JIS, Hangul, GB2312, Big5.
bool IsCjkCharSet(int charSet) {
  return charSet == 128 || charSet == 129 || charSet == 134 || charSet == 136;
}

enum class Kind { kSans, kSerif, kMono };

struct StandIn {
  const char* face;
  Kind kind;
  std::array<const char*, 3> families;  // metric-compatible ones first
};

// Faces the station or a setup may name, with the families that stand in for
// them. The dialog font "MS Shell Dlg" stands for Tahoma / Microsoft Sans
// Serif; DejaVu Sans at the same size gives the same base units.
constexpr std::array kStandIns{
    StandIn{"MS Shell Dlg", Kind::kSans, {"Tahoma", "DejaVu Sans", nullptr}},
    StandIn{"MS Shell Dlg 2", Kind::kSans, {"Tahoma", "DejaVu Sans", nullptr}},
    StandIn{"MS Sans Serif", Kind::kSans, {"DejaVu Sans", nullptr, nullptr}},
    StandIn{"Microsoft Sans Serif", Kind::kSans, {"DejaVu Sans", nullptr, nullptr}},
    StandIn{"Tahoma", Kind::kSans, {"DejaVu Sans", nullptr, nullptr}},
    StandIn{"Segoe UI", Kind::kSans, {"DejaVu Sans", nullptr, nullptr}},
    StandIn{"Arial", Kind::kSans, {"Liberation Sans", "Arimo", "DejaVu Sans"}},
    StandIn{"Helvetica", Kind::kSans, {"Liberation Sans", "Arimo", "DejaVu Sans"}},
    StandIn{"Times New Roman", Kind::kSerif, {"Liberation Serif", "Tinos", "DejaVu Serif"}},
    StandIn{"Courier New", Kind::kMono, {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
    StandIn{"SimSun", Kind::kSans, {"WenQuanYi Micro Hei", "Noto Sans CJK SC", nullptr}},
    StandIn{"宋体", Kind::kSans, {"WenQuanYi Micro Hei", "Noto Sans CJK SC", nullptr}},
    StandIn{"NSimSun", Kind::kSans, {"WenQuanYi Micro Hei", "Noto Sans CJK SC", nullptr}},
    StandIn{"新宋体", Kind::kSans, {"WenQuanYi Micro Hei", "Noto Sans CJK SC", nullptr}},
    StandIn{"SimHei", Kind::kSans, {"WenQuanYi Micro Hei", "Noto Sans CJK SC", nullptr}},
    StandIn{"黑体", Kind::kSans, {"WenQuanYi Micro Hei", "Noto Sans CJK SC", nullptr}},
    StandIn{"Microsoft YaHei", Kind::kSans, {"WenQuanYi Micro Hei", "Noto Sans CJK SC", nullptr}},
    StandIn{"微软雅黑", Kind::kSans, {"WenQuanYi Micro Hei", "Noto Sans CJK SC", nullptr}},
};

constexpr std::array kCjkFamilies{"WenQuanYi Micro Hei", "Noto Sans CJK SC"};

const StandIn* FindStandIn(const QString& face) {
  for (const StandIn& s : kStandIns) {
    if (face.compare(QString::fromUtf8(s.face), Qt::CaseInsensitive) == 0) return &s;
  }
  return nullptr;
}

// The kind a pitch-and-family byte asks for: fixed pitch or the Modern
// family is monospaced, Roman is serif, everything else sans.
Kind KindOf(int pitchAndFamily) {
  const int family = pitchAndFamily & 0xF0;
  if ((pitchAndFamily & 0x3) == 1 || family == 0x30) return Kind::kMono;
  if (family == 0x10) return Kind::kSerif;
  return Kind::kSans;
}

const char* GenericFamily(Kind kind) {
  switch (kind) {
    case Kind::kSerif:
      return "DejaVu Serif";
    case Kind::kMono:
      return "DejaVu Sans Mono";
    case Kind::kSans:
      break;
  }
  return "DejaVu Sans";
}

QFont::StyleHint HintOf(Kind kind) {
  switch (kind) {
    case Kind::kSerif:
      return QFont::Serif;
    case Kind::kMono:
      return QFont::TypeWriter;
    case Kind::kSans:
      break;
  }
  return QFont::SansSerif;
}

bool Installed(const QString& family) {
  return !family.isEmpty() && QFontDatabase::hasFamily(family);
}

void AddInstalled(QStringList& list, const QString& family) {
  if (Installed(family) && !list.contains(family, Qt::CaseInsensitive)) list.append(family);
}

}  // namespace

QStringList FamiliesFor(const QString& face, int charSet, int pitchAndFamily) {
  QStringList list;
  AddInstalled(list, face);
  if (IsCjkCharSet(charSet)) {
    for (const char* f : kCjkFamilies) AddInstalled(list, QString::fromUtf8(f));
  }
  const StandIn* standIn = FindStandIn(face);
  const Kind kind = standIn ? standIn->kind : KindOf(pitchAndFamily);
  if (standIn) {
    for (const char* f : standIn->families) {
      if (f) AddInstalled(list, QString::fromUtf8(f));
    }
  }
  AddInstalled(list, QString::fromUtf8(GenericFamily(kind)));
  for (const char* f : kCjkFamilies) AddInstalled(list, QString::fromUtf8(f));
  return list;
}

namespace {

// spec with its face already decoded (station text or template text).
QFont MakeFont(const QString& face, const FontSpec& spec) {
  QFont font;
  const QStringList families = FamiliesFor(face, spec.charSet, spec.pitchAndFamily);
  if (!families.isEmpty()) font.setFamilies(families);
  const StandIn* standIn = FindStandIn(face);
  font.setStyleHint(HintOf(standIn ? standIn->kind : KindOf(spec.pitchAndFamily)));
  if ((spec.pitchAndFamily & 0x3) == 1) font.setFixedPitch(true);

  int weight = spec.weight;
  if (weight <= 0) {
    weight = QFont::Normal;
  } else if (!Installed(face)) {
    weight = weight < 550 ? QFont::Normal : QFont::Bold;
  }
  font.setWeight(static_cast<QFont::Weight>(weight > 1000 ? 1000 : weight));

  if (spec.height < 0) {
    font.setPixelSize(-spec.height);
  } else if (spec.height > 0) {
    // A cell height: size the em so that ascent + descent come out at it.
    font.setPixelSize(spec.height);
    const int cell = QFontMetrics(font).height();
    if (cell > 0 && cell != spec.height) {
      const int em = static_cast<int>(std::lround(double(spec.height) * spec.height / cell));
      font.setPixelSize(em > 0 ? em : 1);
    }
  }
  return font;
}

}  // namespace

QFont FontFromSpec(const FontSpec& spec) { return MakeFont(FromAnsi(spec.face), spec); }

QFont DialogFont(const QString& face, int points, double dpiY) {
  FontSpec spec;
  spec.height = -MulDiv(points, static_cast<int>(std::lround(dpiY)), 72);
  spec.weight = QFont::Normal;
  spec.charSet = 1;  // default character set
  return MakeFont(face, spec);
}

}  // namespace velk::ui::qt
