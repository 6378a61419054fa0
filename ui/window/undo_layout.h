#pragma once

// What the undo window is on every platform: its caption, its size, its controls at fixed
// places, the columns of its two lists and the order Tab visits them. Both platforms' undo
// windows build themselves from this table, as the main windows do from layout.h.
//
// Started as `pelloran --undo`, or `pelloran --undo FOLDER` to choose at once the newest run
// that touched FOLDER (the desktop's and the folder menu's entries pass it so).

#include <array>
#include <cstddef>
#include <string_view>

#include "run/undo_session.h"
#include "ui/window/layout.h"

namespace pelloran::undo_window {

inline constexpr char kCaption[] = "撤销替换";

/// The argument that starts the undo window instead of the main one.
inline constexpr std::string_view kUndoArgument = "--undo";

/// Outer size at 100 %, frame included where a window manager draws one: well within a
/// 1,024 × 768 screen with a task bar.
inline constexpr int kOuterWidth = 800;
inline constexpr int kOuterHeight = 600;

/// Control identifiers, in the order the controls are created.
enum ControlId : int {
    kRunsLabel = 200,      // 标签1
    kRunList = 210,        // 列表框1
    kFilesLabel = 220,     // 标签2
    kFileList = 230,       // 列表框2
    kSummaryLabel = 240,   // 标签3
    kUndoButton = 250,     // 按钮1
    kRefreshButton = 260,  // 按钮2
    kCloseButton = 270,    // 按钮3
};

using ControlKind = window::ControlKind;
/// One control; texts are UTF-8.
using Control = window::BasicControl<ControlId>;

/// In the order of creation, which gives the identifiers. The summary label starts empty and
/// says what the last preview or undo found.
inline constexpr std::array<Control, 8> kControls = {{
    {kRunsLabel, ControlKind::label, "标签1", "保存的运行（最新的在前）", "保存的运行", 12, 8, 400,
     20},
    {kRunList, ControlKind::list, "列表框1", "", "保存的运行", 12, 30, 760, 210},
    {kFilesLabel, ControlKind::label, "标签2", "撤销所选运行将做的事", "所选运行的文件", 12, 248,
     400, 20},
    {kFileList, ControlKind::list, "列表框2", "", "所选运行的文件", 12, 270, 760, 200},
    {kSummaryLabel, ControlKind::label, "标签3", "", "结果", 12, 476, 760, 36},
    {kUndoButton, ControlKind::button, "按钮1", "撤销", "撤销", 480, 520, 90, 30},
    {kRefreshButton, ControlKind::button, "按钮2", "刷新", "刷新", 580, 520, 90, 30},
    {kCloseButton, ControlKind::button, "按钮3", "关闭", "关闭", 680, 520, 90, 30},
}};

/// The controls Tab visits, in order; the labels take no focus.
inline constexpr std::array<ControlId, 5> kTabOrder = {kRunList, kFileList, kUndoButton,
                                                       kRefreshButton, kCloseButton};

/// A column of a list: its header and its width in pixels at 100 %.
struct Column {
    const char* header;
    int width;
};

/// The run list's columns, in the order of UndoRunRow::cells.
inline constexpr std::array<Column, kRunCells> kRunColumns = {{
    {"时间", 140},
    {"文件夹", 220},
    {"被替换文字", 110},
    {"替换文字", 110},
    {"文件数", 56},
    {"状态", 120},
}};

/// The file list's columns, in the order of UndoFileRow::cells.
inline constexpr std::array<Column, kFileCells> kFileColumns = {{
    {"文件", 470},
    {"结果", 286},
}};

/// Where a control stands in kControls.
constexpr std::size_t indexOf(ControlId id) { return window::indexIn(kControls, id); }

}  // namespace pelloran::undo_window
