/*
 * Collects aggregation buckets and prints them as a table of names and counts. WritePage decodes
 * each record into a row and writes nothing, so output begins only in Finish, which has to follow
 * the last page. Finish sizes both columns from the collected rows, lays them out through
 * AlignedColumns and ends with the footer line. Rows decoded before a bad record stay in rows_.
 */
#include "output/buckets.hpp"

#include <algorithm>
#include <limits>

#include "output/columns.hpp"
#include "output/decode.hpp"
#include "output/list_text.hpp"
#include "output/sanitize.hpp"
#include "output/text.hpp"
#include "output/value.hpp"

namespace shelvora::output {
namespace {

constexpr std::string_view countHeader = "COUNT";
// Names keep at least this many characters, however narrow the view.
constexpr int minNameWidth = 10;

// doc_count as a 64-bit integer; absent or null reads as 0, the way a missing member decodes.
core::Result<std::int64_t> docCount(const nlohmann::json& bucket) {
    auto member = bucket.find("doc_count");
    if (member == bucket.end() || member->is_null())
        return 0;
    // An unsigned value above the signed maximum, such as 9223372036854775808, would turn negative
    // in the conversion below, so it is refused. Signed values skip the comparison. Fractional
    // numbers, even 3.0, fail the integer test that follows.
    const bool fits = !member->is_number_unsigned() ||
                      member->get<std::uint64_t>() <=
                          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (member->is_number_integer() && fits)
        return member->get<std::int64_t>();
    return core::Fail("cannot decode doc_count " + member->dump() + " as a 64-bit integer");
}

}  // namespace

BucketView::BucketView(std::ostream& out, const std::string& dimension, ViewOpts opts)
    : out_(out), dimension_(stripControl(dimension)), opts_(std::move(opts)) {}

core::Status BucketView::WritePage(const RecordPage& page) {
    for (std::string_view raw : page.Records) {
        auto bucket = decodeObject(raw);
        if (!bucket)
            return core::Fail(core::Wrap("render bucket", bucket.error()));
        auto count = docCount(*bucket);
        if (!count)
            return core::Fail(core::Wrap("render bucket", count.error()));
        auto name = bucket->find("name");
        std::string shown = name == bucket->end() ? std::string() : renderValue(*name);
        // A missing name, and one that renders as white space only, both end up here, so a count
        // is never shown beside an empty cell.
        if (isBlankText(shown))
            shown = "(none)";
        rows_.push_back({std::move(shown), *count});
    }
    return {};
}

core::Status BucketView::Finish(const ListFooter& footer) {
    const std::string singular = dimension_ + " aggregation";
    const std::string plural = dimension_ + " aggregations";
    if (rows_.empty())
        return renderFooter(out_, 0, singular, plural, footer);

    std::int64_t largest = rows_.front().count;
    for (const bucketRow& row : rows_)
        largest = std::max(largest, row.count);
    // The width is never below the five characters of the header: a largest count of 1234 has four
    // digits but still gets five.
    const std::size_t countWidth = std::max(std::to_string(largest).size(), countHeader.size());
    // The subtraction is done in int so that a narrow view goes negative instead of wrapping
    // round. The 2 is the gap AlignedColumns puts between columns. With a count width of 5, a view
    // of 80 leaves 73 for names, while a view of 12 leaves 5 and is raised to 10.
    const std::size_t nameWidth = static_cast<std::size_t>(
        std::max(opts_.Width - static_cast<int>(countWidth) - 2, minNameWidth));

    AlignedColumns table;
    table.addRow({upperCase(dimension_), padLeft(countHeader, countWidth)});
    for (const bucketRow& row : rows_)
        table.addRow(
            {ellipsize(row.name, nameWidth), padLeft(std::to_string(row.count), countWidth)});
    if (auto st = table.flush(out_); !st)
        return st;
    return renderFooter(out_, static_cast<std::int64_t>(rows_.size()), singular, plural, footer);
}

}  // namespace shelvora::output
