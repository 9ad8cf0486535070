#include "ui/qt/qt_slot_tiles.h"

#include <QFontMetrics>
#include <QPainter>
#include <utility>

#include "ui/qt/qt_text.h"

namespace velk::ui::qt {

namespace {

constexpr int kFrameWidth = 2;

Qt::Alignment AlignmentOf(TextAlign align) {
  switch (align) {
    case TextAlign::kCentre:
      return Qt::AlignHCenter;
    case TextAlign::kRight:
      return Qt::AlignRight;
    case TextAlign::kLeft:
      break;
  }
  return Qt::AlignLeft;
}

}  // namespace

FaceWidget::FaceWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

void FaceWidget::Show(Describe describe) {
  describe_ = std::move(describe);
  update();
}

void FaceWidget::paintEvent(QPaintEvent* event) {
  static_cast<void>(event);
  QPainter painter(this);
  if (!describe_) {
    painter.fillRect(rect(), palette().window());
    return;
  }
  const TileFace face = describe_(width(), height());
  painter.fillRect(rect(), ToQColor(face.background));
  painter.setPen(QPen(ToQColor(face.frame), kFrameWidth));
  painter.drawRect(rect().adjusted(1, 1, -1, -1));
  painter.setPen(ToQColor(face.ink));
  for (const TileText& t : face.texts) {
    QFont font(QString::fromUtf8(kTileFontFace));
    font.setPixelSize(std::max(1, t.fontPixels));
    font.setBold(t.bold);
    painter.setFont(font);
    const QRect box(t.rect.left, t.rect.top, t.rect.width(), t.rect.height());
    painter.setClipRect(box);
    const QString text = FromAnsi(t.text);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, AlignmentOf(t.align) | Qt::AlignVCenter, shown);
    painter.setClipping(false);
  }
}

}  // namespace velk::ui::qt
