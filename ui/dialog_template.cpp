/*
 * Holds the main window's fixed controls as a constant table and hands out one shared description
 * of the dialog. MainDialogTemplate returns a reference to constant data whose span points into
 * that table, so both stay valid for the life of the program. The order of the entries matters: it
 * is the tab order, and HeadlessWindow also derives the radio group and the first focus from it.
 */
#include "ui/dialog_template.h"

#include <array>

namespace velk::ui {
namespace {

// Style bits of a control that is visible from the start; the hidden template controls leave out
// kWsVisible.
constexpr std::uint32_t kShown = kWsChild | kWsVisible;

// Turns an origin and a size into the four edges a Rect holds: At(417, 354, 50, 21) becomes left
// 417, top 354, right 467, bottom 375.
constexpr Rect At(int x, int y, int w, int h) { return Rect{x, y, x + w, y + h}; }

// The burn and read buttons share one rectangle, so showing both would stack them. Write-mode
// carries kWsGroup and read-mode must follow it without that bit, or a click on one would no
// longer clear the other.
constexpr std::array kControls{
    TemplateControl{kIdClose, ControlKind::kPushButton, kShown | kWsTabStop | kBsPushButton, "关闭",
                    At(417, 354, 50, 21)},
    TemplateControl{kIdTemplateButton, ControlKind::kPushButton, kWsChild | kWsTabStop, "Button1",
                    At(9, 22, 38, 14)},
    TemplateControl{kIdTemplateEdit, ControlKind::kEdit,
                    kWsChild | kWsBorder | kWsTabStop | kEsAutoHScroll, "", At(52, 21, 364, 14)},
    TemplateControl{kIdTemplateCheck, ControlKind::kCheckBox,
                    kWsChild | kWsTabStop | kBsAutoCheckBox, "Check1", At(421, 21, 39, 14)},
    TemplateControl{kIdInputGroup, ControlKind::kGroupBox, kShown | kBsGroupBox, "输入选项",
                    At(7, 7, 460, 101)},
    TemplateControl{kIdOutputGroup, ControlKind::kGroupBox, kShown | kBsGroupBox, "输出信息",
                    At(7, 158, 460, 193)},
    TemplateControl{kIdLog, ControlKind::kEdit,
                    kShown | kWsBorder | kWsVScroll | kWsTabStop | kEsMultiline | kEsAutoHScroll,
                    "", At(7, 168, 460, 179)},
    TemplateControl{kIdTemplateLabel, ControlKind::kStatic, kWsChild | kSsCenter, "静态",
                    At(9, 22, 38, 14)},
    TemplateControl{kIdBurn, ControlKind::kPushButton, kShown | kWsTabStop | kBsPushButton, "烧写",
                    At(404, 126, 50, 21)},
    TemplateControl{kIdRead, ControlKind::kPushButton, kShown | kWsTabStop | kBsPushButton, "读取",
                    At(404, 126, 50, 21)},
    TemplateControl{kIdWriteMode, ControlKind::kRadioButton,
                    kShown | kWsGroup | kWsTabStop | kBsAutoRadioButton, "写数据",
                    At(14, 125, 98, 10)},
    TemplateControl{kIdReadMode, ControlKind::kRadioButton, kShown | kBsAutoRadioButton, "读数据",
                    At(14, 140, 100, 10)},
    TemplateControl{kIdAutoOperation, ControlKind::kCheckBox, kShown | kWsTabStop | kBsAutoCheckBox,
                    "自动", At(362, 132, 30, 10)},
    TemplateControl{kIdOperationGroup, ControlKind::kGroupBox, kShown | kBsGroupBox, "操作选项",
                    At(7, 111, 460, 44)},
    TemplateControl{kIdClearLog, ControlKind::kPushButton, kShown | kWsTabStop | kBsPushButton,
                    "清除消息", At(362, 354, 50, 21)},
    TemplateControl{kIdNoReadFlag, ControlKind::kCheckBox, kShown | kWsTabStop | kBsAutoCheckBox,
                    "设置禁读标志位", At(286, 132, 64, 10)},
};

constexpr DialogTemplate kMainDialog{"VelkIDs", "MS Shell Dlg", 9, 474, 382, kControls};

}  // namespace

const DialogTemplate& MainDialogTemplate() { return kMainDialog; }

}  // namespace velk::ui
