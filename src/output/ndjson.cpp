#include "output/ndjson.hpp"

#include "core/json_raw.hpp"
#include "output/write.hpp"

namespace shelvora::output {

// Records already known to be valid and compact are their own lines: written as they are
// instead of being scanned again.
core::Status NDJSON::WritePage(const RecordPage& page) {
    const bool terminal = reader_ == JSONReader::Terminal;
    if (page.Compact && !terminal)
        return page_.writeLines(page.Records);
    return page_.write(
        page, [compact = page.Compact, terminal](std::string_view raw, std::string& text) {
            auto line =
                compact ? core::Result<std::string>(std::string(raw)) : core::json::Compact(raw);
            if (!line)
                return core::Status(core::Fail(core::Wrap("render ndjson", line.error())));
            if (terminal)
                escapeTerminalControls(*line);
            text += *line;
            text.push_back('\n');
            return core::Status();
        });
}

// Scripts read every line as a record, so nothing but records is written.
core::Status NDJSON::Finish(const ListFooter&) {
    return {};
}

}  // namespace shelvora::output
