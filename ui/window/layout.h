#pragma once

// What the window is on every platform: its caption, its size, its nine controls at fixed
// places and the order Tab visits them. Both windows build themselves from this table, so the
// two cannot drift apart.

#include <array>
#include <cstddef>

#include "run/window.h"

namespace pelloran::window {

inline constexpr char kCaption[] = "Pelloran BY:example.com";

/// Outer size at 100 %, frame included where a window manager draws one.
inline constexpr int kOuterWidth = 595;
inline constexpr int kOuterHeight = 507;

/// Control identifiers, in the order the controls are created.
enum ControlId : int {
    kSearchEdit = 100,        // 编辑框1
    kReplacementEdit = 110,   // 编辑框2
    kFolderEdit = 120,        // 编辑框3
    kChooseButton = 130,      // 按钮1
    kFileList = 140,          // 列表框1
    kFileLabel = 150,         // 标签1
    kSearchLabel = 160,       // 标签2
    kReplacementLabel = 170,  // 标签3
    kRunButton = 180,         // 按钮2
};

enum class ControlKind { edit, button, list, label };

/// One control of a window's table; texts are UTF-8.
template <typename Id>
struct BasicControl {
    Id id;
    ControlKind kind;
    const char* name;            // the designer's name, by which tests and tools find it
    const char* text;            // shown on a button or a label; empty on the others
    const char* accessibleName;  // what a screen reader says
    int left, top, width, height;
};
using Control = BasicControl<ControlId>;

/// Where the control `id` stands in a table.
template <typename Id, std::size_t N>
constexpr std::size_t indexIn(const std::array<BasicControl<Id>, N>& controls, Id id) {
    std::size_t i = 0;
    while (i < N && controls[i].id != id) ++i;
    return i;
}

/// In the order of creation, which gives the identifiers.
inline constexpr std::array<Control, 9> kControls = {{
    {kSearchEdit, ControlKind::edit, "编辑框1", "", "被替换文字", 376, 120, 200, 32},
    {kReplacementEdit, ControlKind::edit, "编辑框2", "", "替换文字", 376, 232, 200, 32},
    {kFolderEdit, ControlKind::edit, "编辑框3", "", "文件夹", 24, 16, 328, 40},
    {kChooseButton, ControlKind::button, "按钮1", "选择文件夹", "选择文件夹", 376, 16, 96, 40},
    {kFileList, ControlKind::list, "列表框1", "", "文件名", 24, 104, 328, 344},
    {kFileLabel, ControlKind::label, "标签1", "文件名", "文件名", 24, 64, 144, 32},
    {kSearchLabel, ControlKind::label, "标签2", "被替换文字", "被替换文字", 432, 80, 72, 24},
    {kReplacementLabel, ControlKind::label, "标签3", "替换文字", "替换文字", 432, 176, 80, 32},
    {kRunButton, ControlKind::button, "按钮2", "开始替换", "开始替换", 424, 304, 88, 40},
}};

/// The controls Tab visits, in order; the labels take no focus.
inline constexpr std::array<ControlId, 6> kTabOrder = {kSearchEdit,   kReplacementEdit, kFolderEdit,
                                                       kChooseButton, kFileList,        kRunButton};

/// The edit box each EditBox names, indexed by it.
inline constexpr std::array<ControlId, 3> kEditBoxes = {kSearchEdit, kReplacementEdit, kFolderEdit};

constexpr std::size_t slot(EditBox box) { return static_cast<std::size_t>(box); }

/// Where a control stands in kControls.
constexpr std::size_t indexOf(ControlId id) { return indexIn(kControls, id); }

}  // namespace pelloran::window
