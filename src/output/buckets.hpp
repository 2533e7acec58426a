#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "output/list_writer.hpp"
#include "output/view_opts.hpp"

namespace shelvora::output {

// Aggregation counts as a two-column table: the dimension's bucket names and their counts.
// Rows are kept until Finish because the column widths depend on all of them; aggregation
// results are small.
class BucketView : public ListWriter {
  public:
    BucketView(std::ostream& out, const std::string& dimension, ViewOpts opts);

    // Each record must be an object {"name": any, "doc_count": integer}; anything else fails
    // with "render bucket: <cause>".
    core::Status WritePage(const RecordPage& page) override;
    core::Status Finish(const ListFooter& footer) override;

  private:
    struct bucketRow {
        std::string name;
        std::int64_t count = 0;
    };

    std::ostream& out_;
    std::string dimension_;
    ViewOpts opts_;
    std::vector<bucketRow> rows_;
};

}  // namespace shelvora::output
