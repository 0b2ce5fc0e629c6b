// svk-tool history FILE --recompute: opens a judgement history (bringing an
// older file to the current form on the way), computes every review state
// again from the judgement log and says what changed.
#include "commands.h"

#include "CommandLine.h"
#include "history/HistoryStore.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A single option, --recompute, that takes no value.
enum { Recompute };
const svk::tool::Option kOptions[] = {{"recompute", 0, false, Recompute}};

} // namespace

int cmdHistory(int argc, char** argv) {
    const char* usage = "usage: svk-tool history FILE --recompute\n";
    bool recompute = false;
    std::vector<std::string> operands;
    if (!svk::tool::readCommandLine(
            "svk-tool history", usage, argc, argv, kOptions,
            [&](int, const char*) {
                // The handler is called only for --recompute, the one option offered, so it just
                // records that it was given.
                recompute = true;
                return std::string();
            },
            operands))
        return 2;
    // Both the file and --recompute are required; missing either is a usage mistake.
    if (operands.empty() || !recompute) return svk::tool::usageMistake(usage);
    using namespace svk::history;
    OpenResult opened = HistoryStore::open(operands[0], {});
    if (!opened.store) {
        std::fprintf(stderr, "svk-tool history: %s\n", opened.message.full().c_str());
        return 1;
    }
    // A history recovered from damage still opens; the message is printed as a warning and the
    // recompute goes on.
    if (opened.status == OpenResult::Status::RecoveredFromDamage)
        std::fprintf(stderr, "svk-tool history: %s\n", opened.message.full().c_str());
    RecomputeReport report;
    // The last report delivered by the callback is kept; the store is flushed before the report is
    // checked, so this happens even when the recompute fails.
    opened.store->recompute([&](const RecomputeReport& r) { report = r; });
    opened.store->flush();
    if (!report.done) {
        std::fprintf(stderr, "svk-tool history: %s\n", report.error.full().c_str());
        return 1;
    }
    std::printf("%s: %d review states; %d changed, %d added, %d removed; flags changed on %d "
                "judgements\n",
                operands[0].c_str(), report.memories, report.changed, report.added, report.removed,
                report.flagsChanged);
    for (const std::string& line : report.changes)
        std::printf("  %s\n", line.c_str());
    return 0;
}
