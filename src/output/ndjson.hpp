#pragma once

#include <ostream>
#include <string>

#include "output/list_writer.hpp"

namespace shelvora::output {

// Lists for scripts: every record compacted to one line (member order and escapes untouched),
// one write per page, and no footer at all.
class NDJSON : public ListWriter {
  public:
    explicit NDJSON(std::ostream& out) : out_(out) {}

    // A record that is not valid JSON fails with "render ndjson: %w".
    core::Status WritePage(const RecordPage& page) override;
    core::Status Finish(const ListFooter& footer) override;

  private:
    std::ostream& out_;
    // Kept between pages so that its memory is reused instead of allocated again for each one.
    std::string pageBuffer_;
};

}  // namespace shelvora::output
