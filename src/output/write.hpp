#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "output/list_writer.hpp"

namespace shelvora::output {

// Writes `bytes` in one write and reports a failed stream as an error.
core::Status writeAll(std::ostream& out, std::string_view bytes);

// Writes a page's rendered records in one go: a write per record would cost a system call per
// record when the output is a pipe or a file. A record that cannot be rendered ends the page
// once the records before it are out. The buffer is kept so that pages reuse its memory.
class PageBuffer {
  public:
    explicit PageBuffer(std::ostream& out) : out_(out) {}

    // `render(raw, text)` appends one record's text, or fails and appends nothing.
    template <class Render>
    core::Status write(const RecordPage& page, Render render) {
        text_.clear();
        for (std::string_view raw : page.Records) {
            if (auto rendered = render(raw, text_); !rendered) {
                if (auto st = writeAll(out_, text_); !st)
                    return st;
                return rendered;
            }
        }
        return writeAll(out_, text_);
    }

    // Texts that need no rendering, one per line. On the process's standard output they are
    // written from where they lie: copying a whole page into the buffer first costs more than
    // the write itself, most of all for the buffer's first page.
    core::Status writeLines(std::span<const std::string_view> lines);

  private:
    std::ostream& out_;
    std::string text_;
    std::vector<std::string_view> pieces_;
};

}  // namespace shelvora::output
