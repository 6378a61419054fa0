// The undo window's model, driven through a fake journal: what each run's row says, what
// choosing and undoing a run show, and which run a folder preselects.

#include "run/undo_session.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "charsets/encoding.h"

namespace pelloran {
namespace {

// Builds a KeptRun with the given id, start time and one folder. Search and replacement are always
// 甲 and 乙 in GBK, and the file count defaults to 2, which the tests read back as cells 2, 3 and 4.
KeptRun keptRun(std::string id, std::int64_t startedNs, std::string folderUtf8,
                std::size_t files = 2) {
    KeptRun run;
    run.id = std::move(id);
    run.startedNs = startedNs;
    run.description.folders = {gbkLiteral(folderUtf8)};
    run.description.search = gbkLiteral("甲");
    run.description.replacement = gbkLiteral("乙");
    run.fileCount = files;
    return run;
}

class FakeJournal final : public UndoJournal {
public:
    RunList list;
    UndoReport preview;
    UndoReport written;
    std::vector<std::pair<std::string, UndoMode>> calls;

    RunList runs() override { return list; }
    UndoReport undo(const std::string& run, UndoMode mode) override {
        calls.emplace_back(run, mode);
        // A preview leaves the list as it is; only a write changes a run's state.
        if (mode == UndoMode::preview) return preview;
        for (KeptRun& kept : list.runs) {
            if (kept.id == run) kept.state = RunState::undone;
        }
        return written;
    }
};

// Builds one report item whose run is always "r2", the run the listing test previews.
UndoItem item(std::string_view path, UndoOutcome outcome, std::string_view reason = {}) {
    UndoItem it;
    it.run = "r2";
    it.path = gbkLiteral(path);
    it.outcome = outcome;
    it.reason = gbkLiteral(reason);
    return it;
}

// Each case sets the state, damage and notKept reason of a single run and gives the text expected
// in cell 5 and whether undo may be offered. Damage alone keeps a run undoable, while a notKept
// reason makes it not undoable even when the state is kept.
TEST(UndoSession, RowsTellEachRunsStateAndWhetherItCanBeUndone) {
    struct Case {
        RunState state;
        bool damaged;
        std::string_view notKept;
        std::string_view shown;
        bool undoable;
    };
    const Case cases[] = {
        {RunState::kept, false, "", "可撤销", true},
        {RunState::undone, false, "", "已撤销", false},
        {RunState::partlyUndone, false, "", "部分撤销", true},
        {RunState::interrupted, false, "", "中断", true},
        {RunState::inProgress, false, "", "进行中", false},
        {RunState::kept, true, "", "损坏", true},
        {RunState::interrupted, true, "", "损坏，中断", true},
        {RunState::kept, false, "旧内容超过撤销记录的上限", "无法撤销：旧内容超过撤销记录的上限",
         false},
    };
    for (const Case& c : cases) {
        auto fake = std::make_unique<FakeJournal>();
        KeptRun run = keptRun("r1", 0, "/家/合同");
        run.state = c.state;
        // Any damage entry is enough to count the run as damaged.
        if (c.damaged) run.damage.push_back({100, 20});
        run.notKept = gbkLiteral(c.notKept);
        fake->list.runs.push_back(run);
        // The session reads the list when it is built, so each case needs a fake of its own.
        UndoSession session(std::move(fake));
        ASSERT_EQ(session.runCount(), 1u);
        EXPECT_EQ(session.run(0).cells[5], c.shown);
        EXPECT_EQ(session.run(0).undoable, c.undoable) << c.shown;
        EXPECT_EQ(session.run(0).cells[1], "/家/合同");
        EXPECT_EQ(session.run(0).cells[2], "甲");
        EXPECT_EQ(session.run(0).cells[3], "乙");
        EXPECT_EQ(session.run(0).cells[4], "2");
    }
}

TEST(UndoSession, ListsNewestFirstPreviewsTheChosenRunAndUndoesItInOneLine) {
    auto owned = std::make_unique<FakeJournal>();
    FakeJournal& fake = *owned;
    // r2 starts one second after r1, so newest first puts r2 at row 0 even though it is listed
    // second.
    fake.list.runs = {keptRun("r1", 1'000'000'000, "/a"), keptRun("r2", 2'000'000'000, "/b", 3)};
    fake.preview.runs = {"r2"};
    fake.preview.items = {item("/b/1.txt", UndoOutcome::wouldRestore),
                          item("/b/2.txt", UndoOutcome::alreadyOld),
                          item("/b/3.txt", UndoOutcome::left, "运行之后已被修改")};
    // The written report is the preview with only the first item turned from wouldRestore to
    // restored, so the counts of restored, already old and left stay 1, 1 and 1 across the undo.
    fake.written = fake.preview;
    fake.written.items[0].outcome = UndoOutcome::restored;

    UndoSession session(std::move(owned));
    ASSERT_EQ(session.runCount(), 2u);
    EXPECT_EQ(session.run(0).id, "r2");
    EXPECT_EQ(session.run(1).id, "r1");
    // No run is chosen yet, so undo is off.
    EXPECT_FALSE(session.canUndo());

    // Choosing a run asks the journal for a preview only; nothing is written until undoChosen.
    session.choose(0);
    ASSERT_EQ(session.fileCount(), 3u);
    EXPECT_EQ(session.file(0).cells[0], "/b/1.txt");
    EXPECT_EQ(session.file(0).cells[1], "将恢复");
    EXPECT_EQ(session.file(1).cells[1], "已是原内容");
    EXPECT_EQ(session.file(2).cells[1], "保持不动：运行之后已被修改");
    EXPECT_EQ(session.summary(),
              "撤销将恢复 1 个文件；1 个已是原内容，1 个保持不动。尚未写入任何文件。");
    ASSERT_TRUE(session.canUndo());

    session.undoChosen();
    EXPECT_EQ(session.file(0).cells[1], "已恢复");
    EXPECT_EQ(session.file(2).cells[1], "保持不动：运行之后已被修改");
    EXPECT_EQ(session.summary(), "已恢复 1 个文件；1 个已是原内容，1 个保持不动。");
    // The list is read again: the run is now undone, and still the chosen one.
    EXPECT_EQ(session.chosen(), std::optional<std::size_t>(0));
    EXPECT_EQ(session.run(0).cells[5], "已撤销");
    EXPECT_FALSE(session.canUndo());
    const std::vector<std::pair<std::string, UndoMode>> expected = {{"r2", UndoMode::preview},
                                                                    {"r2", UndoMode::write}};
    // Exactly one preview and then one write, both for r2.
    EXPECT_EQ(fake.calls, expected);
}

TEST(UndoSession, WhatCannotBeShownIsTheSummaryAndNothingIsAskedOfTheJournal) {
    // A null journal with a failure text: the session lists nothing and its summary is that text.
    // Choosing row 0 of the empty list must do nothing.
    UndoSession refused(nullptr, "撤销记录文件夹/x允许其他用户写入，不能使用");
    EXPECT_EQ(refused.runCount(), 0u);
    EXPECT_EQ(refused.summary(), "撤销记录文件夹/x允许其他用户写入，不能使用");
    refused.choose(0);
    EXPECT_FALSE(refused.canUndo());

    auto owned = std::make_unique<FakeJournal>();
    FakeJournal& fake = *owned;
    // A run whose old contents were not kept: choosing it shows no files, the summary holds the
    // reason, and undoChosen must not reach the journal.
    KeptRun big = keptRun("r1", 0, "/a", 0);
    big.notKept = gbkLiteral("旧内容超过撤销记录的上限");
    fake.list.runs = {big};
    UndoSession session(std::move(owned));
    session.choose(0);
    EXPECT_EQ(session.fileCount(), 0u);
    EXPECT_NE(session.summary().find("旧内容超过撤销记录的上限"), std::string::npos);
    EXPECT_FALSE(session.canUndo());
    session.undoChosen();
    EXPECT_TRUE(fake.calls.empty());

    auto failing = std::make_unique<FakeJournal>();
    // A failure in reading the list becomes the whole summary.
    failing->list.failure = gbkLiteral("撤销记录正被另一个程序使用");
    EXPECT_EQ(UndoSession(std::move(failing)).summary(), "撤销记录正被另一个程序使用");
}

TEST(UndoSession, AFolderPreselectsTheNewestRunThatTouchedItOrAFolderWithin) {
    auto fake = std::make_unique<FakeJournal>();
    // r3's folder has r1's folder as a prefix without being inside it, which the cases below rely
    // on.
    fake->list.runs = {keptRun("r1", 1, "/家/合同"), keptRun("r2", 2, "/家/合同/二〇二六"),
                       keptRun("r3", 3, "/家/合同甲")};
    UndoSession session(std::move(fake));
    ASSERT_EQ(session.run(0).id, "r3");
    // Expected values are rows in the newest-first list: r3 at 0, r2 at 1 and r1 at 2.
    const std::pair<std::string_view, std::optional<std::size_t>> cases[] = {
        {"/家/合同", 1},   // r2, within it, is newer than r1
        {"/家/合同/", 1},  // a trailing separator changes nothing
        {"/家/合同/二〇二六", 1},
        {"/家/合同甲", 0},  // a longer name is not within
        {"/家", 0},
        {"/别处", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [folder, expected] : cases) {
        EXPECT_EQ(session.newestTouching(folder), expected) << folder;
    }
}

}  // namespace
}  // namespace pelloran
