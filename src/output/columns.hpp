#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace shelvora::output {

// Rows of cells written as aligned columns: every cell but the last of its row is padded
// with spaces to the widest cell of its column plus two; the last cell is written as it is.
// Rows are kept until flush, which writes them all in one write.
class AlignedColumns {
  public:
    void addRow(std::vector<std::string> cells);
    bool empty() const { return rows_.empty(); }
    std::string render() const;
    core::Status flush(std::ostream& out);

  private:
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace shelvora::output
