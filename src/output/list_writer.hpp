#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "output/view_opts.hpp"

namespace shelvora::output {

// How a list view shows one kind of record. Every function receives the decoded JSON object;
// a missing function counts as returning empty text or no meta items.
struct ListProjection {
    using TextFunc = std::function<std::string(const nlohmann::json& record)>;
    using MetaFunc = std::function<std::vector<std::string>(const nlohmann::json& record)>;
    using URLFunc = std::function<std::string(const nlohmann::json& record, const ViewOpts& opts)>;

    std::string Singular;  // noun for one record, e.g. "publication"
    std::string Plural;
    TextFunc ID;
    TextFunc Title;
    MetaFunc Meta;
    URLFunc URL;  // the record's web address; empty for none
};

// The closing summary of one listing.
struct ListFooter {
    bool All = false;                   // every page was requested
    bool Browse = false;                // the browse route was used
    std::optional<std::int64_t> Total;  // as the browse route reports it
    std::int64_t Page = 0;              // the start page
    std::int64_t Pages = 0;             // 0 when unknown
    bool HasNext = false;               // the last page fetched says more records follow
    bool Capped = false;                // the search route's result window was reached
    bool Interrupted = false;           // stopped by an interrupt
};

// One page of records, raw JSON exactly as received.
class RecordPage {
  public:
    RecordPage(std::span<const std::string_view> records, bool compact)
        : Records(records), Compact(compact) {}
    // Implicit, for records held as strings (views of them are kept while the page lives).
    RecordPage(const std::vector<std::string>& records)
        : views_(records.begin(), records.end()), Records(views_), Compact(false) {}
    RecordPage(const RecordPage&) = delete;
    RecordPage& operator=(const RecordPage&) = delete;

  private:
    // Declared before Records, which may point into it, so that it is built first.
    std::vector<std::string_view> views_;

  public:
    std::span<const std::string_view> Records;
    // Every record is known to be valid JSON without white space outside strings.
    bool Compact;
};

// Receives a listing page by page as it arrives; nothing of a page is kept after it was
// written, so a whole catalogue streams in constant memory.
class ListWriter {
  public:
    virtual ~ListWriter() = default;
    // On a bad record the records before it stay written.
    virtual core::Status WritePage(const RecordPage& page) = 0;
    virtual core::Status Finish(const ListFooter& footer) = 0;
};

// The footer line of the human views, for `count` records shown. Empty nouns fall back to
// "record" and "records".
std::string footerLine(std::int64_t count, std::string_view singular, std::string_view plural,
                       const ListFooter& footer);
// Writes footerLine and a line break.
core::Status renderFooter(std::ostream& out, std::int64_t count, std::string_view singular,
                          std::string_view plural, const ListFooter& footer);

}  // namespace shelvora::output
