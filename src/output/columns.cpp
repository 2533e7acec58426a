/*
 * Lays out rows in two passes, first measuring the columns and then padding the cells, and hands
 * the text to the stream in a single write. Widths are counted in characters, not bytes.
 */
#include "output/columns.hpp"

#include <algorithm>

#include "output/text.hpp"
#include "output/write.hpp"

namespace shelvora::output {

namespace {
constexpr std::size_t columnGap = 2;
}

void AlignedColumns::addRow(std::vector<std::string> cells) {
    rows_.push_back(std::move(cells));
}

std::string AlignedColumns::render() const {
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
        // Writing the bound as i + 1 keeps an empty row from underflowing. The last cell is not
        // measured, so a long final value widens nothing.
        for (std::size_t i = 0; i + 1 < row.size(); ++i) {
            if (widths.size() <= i)
                widths.resize(i + 1, 0);
            widths[i] = std::max(widths[i], charCount(row[i]) + columnGap);
        }
    }
    std::string out;
    for (const auto& row : rows_) {
        for (std::size_t i = 0; i < row.size(); ++i)
            out += i + 1 < row.size() ? padRight(row[i], widths[i]) : row[i];
        out += '\n';
    }
    return out;
}

core::Status AlignedColumns::flush(std::ostream& out) {
    std::string text = render();
    // Rows are dropped before the write, so a failed write does not keep them for another flush.
    rows_.clear();
    if (text.empty())
        return {};
    return writeAll(out, text);
}

}  // namespace shelvora::output
