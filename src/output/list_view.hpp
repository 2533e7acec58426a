#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "output/list_writer.hpp"
#include "output/view_opts.hpp"
#include "output/write.hpp"

namespace shelvora::output {

// The list view for people: one numbered block per record (the "#id" prefix, the title
// wrapped to the view width, one line of meta data), blocks separated by a blank line, and a
// footer line from Finish. Prefixes and meta are dimmed when colour is on; the "#id" becomes a
// terminal hyperlink when hyperlinks are on and the projection gives a URL. All server text
// is sanitised. Between pages only the count of records written (and a reused buffer) is kept.
class ListView : public ListWriter {
  public:
    ListView(std::ostream& out, ViewOpts opts, ListProjection projection);

    // A record that is not a JSON object fails with "render list row: <cause>".
    core::Status WritePage(const RecordPage& page) override;
    core::Status Finish(const ListFooter& footer) override;

    std::int64_t written() const { return written_; }

  private:
    std::string dim(std::string_view text) const;
    std::string block(const nlohmann::json& record) const;

    std::ostream& out_;
    PageBuffer page_;
    ViewOpts opts_;
    ListProjection projection_;
    std::int64_t written_ = 0;
};

std::unique_ptr<ListView> NewListView(std::ostream& out, ViewOpts opts, ListProjection projection);

}  // namespace shelvora::output
