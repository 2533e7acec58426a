#pragma once

#include <span>

namespace shelvora::output::unicode {

struct CodeRange {
    char32_t first;
    char32_t last;
};

// Code points first, first + stride, ... last all map to themselves plus delta.
struct CaseRun {
    char32_t first;
    char32_t last;
    int delta;
    int stride;
};

// General category Cf (format characters), sorted and disjoint.
std::span<const CodeRange> formatRanges();
// One-to-one upper-case mappings, sorted and disjoint.
std::span<const CaseRun> upperRuns();

bool IsFormatCharacter(char32_t c);
// The simple upper-case mapping; characters without one map to themselves.
char32_t ToUpper(char32_t c);

}  // namespace shelvora::output::unicode
