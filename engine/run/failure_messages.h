#pragma once

#include <optional>

#include "files/file_access.h"
#include "run/replace_in_files.h"
#include "values/text.h"

namespace pelloran {

/// What the user is told about a file that could not be read or written: its path, then
/// "读取失败：" or "写入失败：", then why, in GBK.
Text readFailedMessage(const Text& path, FileFailure failure);
Text readFailedMessage(const Text& path, const Text& reason);
Text writeFailedMessage(const Text& path, FileFailure failure);

/// The message the window shows for a file's outcome, if any: the path followed by
/// "编码格式不支持", or by one of the failure messages above.
std::optional<Text> messageOf(const FileOutcome& outcome);

/// The reason alone, as those messages end.
Text reasonOf(FileFailure failure);

/// Why a listed item was not read although its file may be fine: an item before it named the
/// same file (two on-disk spellings of one name).
Text sameNameAsEarlierItem();

}  // namespace pelloran
