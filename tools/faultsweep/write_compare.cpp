/*
 * Matches a run's writes against the clean sequence as a multiset once their common prefix ends,
 * then renders what stays unmatched as short text.
 */
#include "write_compare.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <utility>

namespace faultsweep {

std::vector<Missing> missing_writes(const std::vector<Write> &clean, const std::vector<Write> &run) {
    size_t common = 0;
    while (common < clean.size() && common < run.size() && clean[common] == run[common]) {
        ++common;
    }
    // The clean writes from the first difference on that are still open, by
    // (address, value), each queue in clean order.
    std::map<std::pair<uint32_t, uint32_t>, std::deque<size_t>> open;
    for (size_t i = common; i < clean.size(); ++i) {
        open[{clean[i].address, clean[i].value}].push_back(i);
    }
    // With clean A B A and run A A, the prefix is 1, the run's second A closes position 2, and B
    // at 1 stays missing.
    for (size_t i = common; i < run.size(); ++i) {
        auto it = open.find({run[i].address, run[i].value});
        // A drained queue stays in the map, so a surplus repeat must skip pop_front, which is
        // undefined on an empty deque.
        if (it != open.end() && !it->second.empty()) {
            it->second.pop_front();
        }
    }
    std::vector<Missing> out;
    for (const auto &[pair, positions] : open) {
        for (size_t p : positions) {
            out.push_back({pair.first, pair.second, p});
        }
    }
    // The map iterates by address and value, so clean order has to be restored.
    std::sort(out.begin(), out.end(), [](const Missing &a, const Missing &b) { return a.position < b.position; });
    return out;
}

std::string describe(const std::vector<Missing> &missing, size_t limit) {
    std::string text;
    for (size_t i = 0; i < missing.size() && i < limit; ++i) {
        char buf[64];
        // At most 47 characters with a 64-bit position, so buf never truncates.
        std::snprintf(buf, sizeof buf, "%s0x%08x=0x%08x (#%zu)", i ? ", " : "", missing[i].address, missing[i].value,
                      missing[i].position);
        text += buf;
    }
    if (missing.size() > limit) {
        text += ", ...";
    }
    return text;
}

} // namespace faultsweep
