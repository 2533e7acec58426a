#include "output/ndjson.hpp"

#include "core/json_raw.hpp"
#include "output/write.hpp"

namespace shelvora::output {

// A page goes out in one write: a flush per record costs a system call per line when stdout
// is a pipe or a file, which is where NDJSON usually goes. Records already known to be valid
// and compact are copied as they are instead of being scanned again.
core::Status NDJSON::WritePage(const RecordPage& page) {
    pageBuffer_.clear();
    for (std::string_view raw : page.Records) {
        if (page.Compact) {
            pageBuffer_ += raw;
        } else {
            auto line = core::json::Compact(raw);
            if (!line) {
                if (auto st = writeAll(out_, pageBuffer_); !st)
                    return st;
                return core::Fail(core::Wrap("render ndjson", line.error()));
            }
            pageBuffer_ += *line;
        }
        pageBuffer_.push_back('\n');
    }
    return writeAll(out_, pageBuffer_);
}

// Scripts read every line as a record, so nothing but records is written.
core::Status NDJSON::Finish(const ListFooter&) {
    return {};
}

}  // namespace shelvora::output
