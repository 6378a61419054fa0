// The run without a window, for the kill test: lists the folder given and replaces "ab" by
// "XY" in every listed file, as 按钮1 and 按钮2 would.
// Usage: kill_child FOLDER   (a Windows path)

#include <windows.h>

#include <cstdio>
#include <string>

#include "charsets/wide.h"
#include "fake_window.h"
#include "run/procedures.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    pelloran::testing::FakeWindow window;
    pelloran::testing::FakeDialogs dialogs;
    dialogs.nextFolder = pelloran::utf8FromWide(argv[1]);
    pelloran::Procedures procedures(window, dialogs);
    procedures.listFolder();
    window.setText(pelloran::EditBox::search, pelloran::Text("ab"));
    window.setText(pelloran::EditBox::replacement, pelloran::Text("XY"));
    procedures.runReplacement();
    std::printf("listed %d, messages %zu\n", window.itemCount(), dialogs.messages.size());
    return 0;
}
