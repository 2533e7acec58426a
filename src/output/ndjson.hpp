#pragma once

#include <ostream>

#include "output/json_writer.hpp"
#include "output/list_writer.hpp"
#include "output/write.hpp"

namespace shelvora::output {

// Lists for scripts: every record compacted to one line (member order and escapes untouched),
// one write per page, and no footer at all.
class NDJSON : public ListWriter {
  public:
    explicit NDJSON(std::ostream& out, JSONReader reader = JSONReader::Program)
        : page_(out), reader_(reader) {}

    // A record that is not valid JSON fails with "render ndjson: <cause>".
    core::Status WritePage(const RecordPage& page) override;
    core::Status Finish(const ListFooter& footer) override;

  private:
    PageBuffer page_;
    JSONReader reader_;
};

}  // namespace shelvora::output
