// The learner's Japanese wording of the history's failures: the one place the
// progress window and the history's wiring in the main window take it from.
#pragma once

#include "history/HistoryError.h"

#include <QString>

namespace svk {

// The sentence for the failure alone ("学習履歴のデータベースを読み書きできませんでした。");
// a damaged history's sentence names the file it was kept as.
QString historyFailureText(history::HistoryFailure failure, const std::string& path = {});

// The whole message: the failure's sentence, the sentence of the failure
// underneath it, then the technical detail, one per line.
QString historyErrorText(const history::ErrorText& error);

// The mark's tooltip while judgements wait in memory: how many, that they are
// kept and tried again, what to check, then the failure's detail.
QString heldJudgementsText(int held, const history::ErrorText& why);

} // namespace svk
