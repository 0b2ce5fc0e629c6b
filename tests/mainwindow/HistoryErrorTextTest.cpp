// The learner's wording of the history's failures: every failure's Japanese
// sentence exactly, and the whole message with the failure underneath and the
// technical detail, as the windows show it.
#include "mainwindow/HistoryErrorText.h"

#include <gtest/gtest.h>

using svk::history::ErrorText;
using svk::history::HistoryFailure;

// Every HistoryFailure value is paired with its exact Japanese sentence. RecoveredFromDamage is
// the only case whose sentence embeds the path given as historyFailureText's second argument, so
// the same path is passed for every case.
TEST(HistoryErrorText, EveryFailureHasItsSentence) {
    struct Case {
        HistoryFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {HistoryFailure::DatabaseUnusable, "学習履歴のデータベースを読み書きできませんでした。"},
        {HistoryFailure::NewerVersion,
         "この学習履歴は新しい版の Saruvok で作られたため、この版では開けません。"
         "ファイルはそのまま残してあります。"},
        {HistoryFailure::NotOpened,
         "学習履歴のファイルを開けなかったため、今回の判定は記録されません。"},
        {HistoryFailure::DamagedNotKeptAside,
         "学習履歴のファイルが壊れていますが、別の名前で残せなかったため、"
         "履歴を開きませんでした。ファイルはそのままです。"},
        {HistoryFailure::RecoveredFromDamage,
         "学習履歴のファイルが壊れていたため、新しい学習履歴を始めました。"
         "壊れたファイルは消さずに「/h/history.sqlite3.damaged-1」として残してあります。"},
        {HistoryFailure::ExportNotCreated, "履歴を書き出すファイルを作れませんでした。"},
        {HistoryFailure::ExportNotWritten, "履歴をファイルに書き出せませんでした。"},
        {HistoryFailure::InvalidJudgement,
         "記録できない判定でした。この判定は保存されていません。"},
        {HistoryFailure::WriteFailed, "学習履歴のデータベースに書き込めませんでした。"},
        {HistoryFailure::DeleteFailed, "この教材の学習履歴を消せませんでした。"},
        {HistoryFailure::StoreFailed, "判定を学習履歴に保存できませんでした。"},
        {HistoryFailure::LessonUnreadable,
         "レッスンファイルを読めなかったため、学習履歴と結び付けられません。"},
        {HistoryFailure::ReadOnly,
         "学習履歴のファイルが読み取り専用のため、判定を保存できません。"
         "ファイルの書き込み許可を確かめてください。"
         "判定は書き込めるようになるまでメモリに保持し、保存を試し続けます。"},
    };
    for (const Case& c : cases) {
        // failureName labels each case, so a mismatch names the failure that produced it.
        SCOPED_TRACE(svk::history::failureName(c.failure));
        EXPECT_EQ(svk::historyFailureText(c.failure, "/h/history.sqlite3.damaged-1"),
                  QString::fromUtf8(c.text));
    }
    // None maps to an empty string; here it is called with the failure alone, without a path.
    EXPECT_TRUE(svk::historyFailureText(HistoryFailure::None).isEmpty());
}

// ErrorText carries a failure, an underlying cause, a detail and a fourth member left empty in
// every case here. historyErrorText writes the failure's sentence, then the cause's sentence, then
// the detail, one per line, and leaves out a None cause or an empty detail without adding a blank
// line.
TEST(HistoryErrorText, TheMessageIsTheSentenceThenTheCauseThenTheDetail) {
    struct Case {
        ErrorText error;
        const char* text;
    };
    const Case cases[] = {
        {{HistoryFailure::ExportNotCreated, HistoryFailure::None, "cannot create /x.csv.part", {}},
         "履歴を書き出すファイルを作れませんでした。\ncannot create /x.csv.part"},
        {{HistoryFailure::LessonUnreadable, HistoryFailure::None, {}, {}},
         "レッスンファイルを読めなかったため、学習履歴と結び付けられません。"},
        {{HistoryFailure::StoreFailed,
          HistoryFailure::DatabaseUnusable,
          "insert: disk I/O error (code 10)",
          {}},
         "判定を学習履歴に保存できませんでした。\n学習履歴のデータベースを読み書きできませんでした"
         "。\n"
         "insert: disk I/O error (code 10)"},
        {{HistoryFailure::DeleteFailed, HistoryFailure::WriteFailed, {}, {}},
         "この教材の学習履歴を消せませんでした。\n学習履歴のデータベースに書き込めませんでした。"},
    };
    // For example, StoreFailed over DatabaseUnusable with "insert: disk I/O error (code 10)" gives
    // three lines, and LessonUnreadable alone gives one line with no trailing newline.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(svk::historyErrorText(c.error), QString::fromUtf8(c.text));
    }
}
