/*
 * Looks characters up by binary search in sorted, disjoint tables: the search finds the one entry
 * that could hold the character, and the caller then checks that it does.
 */
#include <algorithm>

#include "output/unicode_tables.hpp"

namespace shelvora::output::unicode {
namespace {

// The last entry whose first code point is not above `c`, or nullptr.
template <class Entry>
const Entry* entryAtOrBefore(std::span<const Entry> table, char32_t c) {
    auto it = std::upper_bound(table.begin(), table.end(), c,
                               [](char32_t value, const Entry& e) { return value < e.first; });
    if (it == table.begin())
        return nullptr;
    return &*std::prev(it);
}

}  // namespace

bool IsFormatCharacter(char32_t c) {
    const CodeRange* range = entryAtOrBefore(formatRanges(), c);
    return range != nullptr && c <= range->last;
}

char32_t ToUpper(char32_t c) {
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    const CaseRun* run = entryAtOrBefore(upperRuns(), c);
    // In a run starting at 0x101 with stride 2, 0x103 is mapped, while 0x102 leaves a remainder of
    // 1 and is returned unchanged.
    if (run == nullptr || c > run->last ||
        (c - run->first) % static_cast<char32_t>(run->stride) != 0)
        return c;
    return static_cast<char32_t>(static_cast<int>(c) + run->delta);
}

}  // namespace shelvora::output::unicode
