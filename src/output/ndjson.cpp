#include "output/ndjson.hpp"

#include "core/json_raw.hpp"
#include "output/write.hpp"

namespace shelvora::output {

core::Status NDJSON::WritePage(std::span<const std::string> records) {
    for (const std::string& raw : records) {
        auto line = core::json::Compact(raw);
        if (!line)
            return core::Fail(core::Wrap("render ndjson", line.error()));
        line->push_back('\n');
        if (auto st = writeAll(out_, *line); !st)
            return st;
    }
    return {};
}

// Scripts read every line as a record, so nothing but records is written.
core::Status NDJSON::Finish(const ListFooter&) {
    return {};
}

}  // namespace shelvora::output
