/*
 * Turns file failures and per-file outcomes into the GBK messages the window shows. reasonOf maps
 * each FileFailure to a reason. The read and write helpers put the path and a failed-read or
 * failed-write label before that reason. messageOf picks among these by the outcome's action, and
 * gives nothing for actions that need no message.
 */
#include "run/failure_messages.h"

#include "charsets/encoding.h"

namespace pelloran {

Text reasonOf(FileFailure failure) {
    switch (failure) {
        case FileFailure::none:
            // No failure has no reason, so this falls through to the unknown-error text below.
            break;
        case FileFailure::missing:
            return gbkLiteral("文件不存在");
        case FileFailure::notRegularFile:
            return gbkLiteral("不是普通文件");
        case FileFailure::locked:
            return gbkLiteral("文件正被其他程序使用");
        case FileFailure::noPermission:
            return gbkLiteral("没有权限");
        case FileFailure::readOnly:
            return gbkLiteral("文件为只读");
        case FileFailure::readOnlyMedium:
            return gbkLiteral("磁盘为只读");
        case FileFailure::diskFull:
            return gbkLiteral("磁盘空间不足");
        case FileFailure::tooLarge:
            return gbkLiteral("文件太大，此磁盘无法保存");
        case FileFailure::outOfMemory:
            return gbkLiteral("文件太大，内存不足");
        case FileFailure::changed:
            return gbkLiteral("文件已被其他程序修改");
        case FileFailure::badName:
            return gbkLiteral("文件名含有GBK无法表示的字符");
        case FileFailure::outsideFolder:
            return gbkLiteral("链接指向文件夹以外");
        case FileFailure::metadataNotKept:
            return gbkLiteral("无法保留文件的权限或属性");
        case FileFailure::ioError:
            return gbkLiteral("设备读写出错");
    }
    // Reached for none and for any value outside the listed cases.
    return gbkLiteral("未知错误");
}

Text readFailedMessage(const Text& path, FileFailure failure) {
    // Goes through the reason-text overload, so both read messages share one wording.
    return readFailedMessage(path, reasonOf(failure));
}

Text readFailedMessage(const Text& path, const Text& reason) {
    return concat(path, gbkLiteral("读取失败："), reason);
}

Text writeFailedMessage(const Text& path, FileFailure failure) {
    return concat(path, gbkLiteral("写入失败："), reasonOf(failure));
}

std::optional<Text> messageOf(const FileOutcome& outcome) {
    // Unsupported, readFailed and writeFailed always yield a message; duplicate yields one only
    // when it carries a reason.
    switch (outcome.action) {
        case FileAction::unsupported:
            return concat(outcome.path, gbkLiteral("编码格式不支持"));
        case FileAction::readFailed:
            return readFailedMessage(outcome.path, outcome.reason);
        case FileAction::writeFailed:
            // The reason is already text here, so it is used as given rather than mapped.
            return concat(outcome.path, gbkLiteral("写入失败："), outcome.reason);
        case FileAction::duplicate:
            // The same file by another path is passed over without a word.
            if (outcome.reason.empty()) break;
            return readFailedMessage(outcome.path, outcome.reason);
        default:
            break;
    }
    return std::nullopt;
}

Text sameNameAsEarlierItem() { return gbkLiteral("与前面的文件同名"); }

}  // namespace pelloran
