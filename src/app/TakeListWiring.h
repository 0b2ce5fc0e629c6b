// Between the comparison window, the takes store and the history: a
// compared take's rhythm as the history keeps it, and an element's kept
// takes joined with their kept rhythms for the window's list and trend.
#pragma once

#include "history/HistoryStore.h"
#include "mainwindow/TakeCompareWindow.h"
#include "takes/TakeStore.h"

#include <optional>
#include <string>
#include <vector>

namespace svk {

// The rhythm of a kept take as the history stores it; none for a take that
// was not kept, of an element the history does not name, or not compared.
std::optional<history::TakeRhythm> takeRhythmOf(const std::string& lessonId,
                                                const takes::CompareInput& in,
                                                const takes::TakeComparison& result);

// The element's kept takes, oldest first, each with its rhythm where the
// history has it; rhythms of takes pruned since stay in the trend.
std::vector<TakeListRow> takeListRows(const takes::TakeStore& store,
                                      const history::HistoryStore* history,
                                      const takes::TakeKey& key);

} // namespace svk
