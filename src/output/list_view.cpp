/*
 * Streams records as text blocks for people. WritePage hands PageBuffer a callback that decodes
 * one record, appends its block and raises written_; that count decides the blank line between
 * blocks and is what Finish reports. Record text is cleaned before any escape sequences for colour
 * or links are added, because cleaning afterwards would damage them.
 */
#include "output/list_view.hpp"

#include <algorithm>

#include "output/decode.hpp"
#include "output/link.hpp"
#include "output/list_text.hpp"
#include "output/sanitize.hpp"
#include "output/text.hpp"
#include "output/write.hpp"

namespace shelvora::output {
namespace {

// Titles never get less room than this, however long the id.
constexpr int minTitleWidth = 20;
constexpr std::string_view prefixGap = "  ";

std::string callText(const ListProjection::TextFunc& f, const nlohmann::json& record) {
    return f ? f(record) : std::string();
}

}  // namespace

ListView::ListView(std::ostream& out, ViewOpts opts, ListProjection projection)
    : out_(out), page_(out), opts_(std::move(opts)), projection_(std::move(projection)) {}

std::unique_ptr<ListView> NewListView(std::ostream& out, ViewOpts opts, ListProjection projection) {
    return std::make_unique<ListView>(out, std::move(opts), std::move(projection));
}

std::string ListView::dim(std::string_view text) const {
    if (!opts_.Color)
        return std::string(text);
    return "\x1b[2m" + std::string(text) + "\x1b[0m";
}

std::string ListView::block(const nlohmann::json& record) const {
    const std::string title = stripControl(callText(projection_.Title, record));
    const std::string id = stripControl(callText(projection_.ID, record));

    // The width is measured on this plain prefix, not on the shown one, whose escape sequences
    // take no room on screen. An id of 42 gives "#42  ", five characters, so continuation lines
    // are indented by five.
    const std::string prefix = "#" + id + std::string(prefixGap);
    const std::size_t prefixWidth = charCount(prefix);
    const std::string indent(prefixWidth, ' ');

    std::string shown = prefix;
    if (opts_.Hyperlinks && projection_.URL) {
        if (const std::string url = projection_.URL(record, opts_); !url.empty())
            shown = Hyperlink("#" + id, url) + std::string(prefixGap);
    }
    shown = dim(shown);

    // A view of 80 with a prefix of 5 leaves 75 for the title. If less than the minimum is left,
    // the lines run past the view width instead of becoming unreadably narrow.
    const int available = std::max(opts_.Width - static_cast<int>(prefixWidth), minTitleWidth);
    const std::vector<std::string> lines =
        wordWrap(title.empty() ? "(untitled)" : title, available);

    // The separator goes before a block, so the listing does not end in a blank line. As written_
    // carries over between pages, the first block of a later page is separated too.
    std::string text = written_ > 0 ? "\n" : "";
    text += shown + lines.front() + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i)
        text += indent + lines[i] + "\n";

    const std::vector<std::string> parts =
        projection_.Meta ? projection_.Meta(record) : std::vector<std::string>();
    if (std::string meta = joinMeta(parts); !meta.empty()) {
        // The text is shortened before it is dimmed, so the colour codes are neither counted nor
        // cut off.
        meta = ellipsize(stripControl(meta), static_cast<std::size_t>(available));
        text += indent + dim(meta) + "\n";
    }
    return text;
}

core::Status ListView::WritePage(const RecordPage& page) {
    return page_.write(page, [this](std::string_view raw, std::string& text) {
        auto record = decodeObject(raw);
        if (!record)
            return core::Status(core::Fail(core::Wrap("render list row", record.error())));
        text += block(*record);
        // Raised only after block has run, since block reads it to recognise the first record. A
        // record that fails to decode is not counted.
        ++written_;
        return core::Status();
    });
}

core::Status ListView::Finish(const ListFooter& footer) {
    return renderFooter(out_, written_, projection_.Singular, projection_.Plural, footer);
}

}  // namespace shelvora::output
