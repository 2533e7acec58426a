#include "output/json_writer.hpp"

#include "core/json_raw.hpp"
#include "output/write.hpp"

namespace shelvora::output {

core::Status WriteJSON(std::ostream& out, std::string_view raw) {
    auto indented = core::json::Indent(raw, "  ");
    if (!indented)
        return core::Fail(core::Wrap("render json", indented.error()));
    indented->push_back('\n');
    return writeAll(out, *indented);
}

}  // namespace shelvora::output
