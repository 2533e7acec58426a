#pragma once

#include <algorithm>
#include <vector>

namespace shelvora::cli {

// Help, suggestions and completion list commands and flags in byte order of their names.
template <class T>
void SortByName(std::vector<T*>& items) {
    std::sort(items.begin(), items.end(),
              [](const T* a, const T* b) { return a->name() < b->name(); });
}

}  // namespace shelvora::cli
