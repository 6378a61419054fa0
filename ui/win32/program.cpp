#include "ui/win32/program.h"

namespace pelloran {
namespace {

// Only repaints during a long run: no input is taken while a procedure works.
void repaintDuringRun() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        ::DispatchMessageW(&message);
    }
}

}  // namespace

Program::Program(HINSTANCE instance)
    : window_(instance), procedures_(window_, dialogs_, repaintDuringRun) {
    procedures_.journalRunsIn(journal_);
    window_.onFolderListingRequested([this] { procedures_.listFolder(); });
    window_.onReplacementRequested([this] { procedures_.runReplacement(); });
}

void Program::listFolderAt(std::string_view folderUtf8) {
    window_.runBusy([this, folderUtf8] { procedures_.listFolderAt(folderUtf8); });
}

}  // namespace pelloran
