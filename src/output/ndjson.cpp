#include "output/ndjson.hpp"

#include "core/json_raw.hpp"
#include "output/write.hpp"

namespace shelvora::output {

// A page goes out in one write: a flush per record costs a system call per line when stdout
// is a pipe or a file, which is where NDJSON usually goes.
core::Status NDJSON::WritePage(std::span<const std::string> records) {
    pageBuffer_.clear();
    for (const std::string& raw : records) {
        auto line = core::json::Compact(raw);
        if (!line) {
            if (auto st = writeAll(out_, pageBuffer_); !st)
                return st;
            return core::Fail(core::Wrap("render ndjson", line.error()));
        }
        pageBuffer_ += *line;
        pageBuffer_.push_back('\n');
    }
    return writeAll(out_, pageBuffer_);
}

// Scripts read every line as a record, so nothing but records is written.
core::Status NDJSON::Finish(const ListFooter&) {
    return {};
}

}  // namespace shelvora::output
