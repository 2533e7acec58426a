/*
 * Renders one JSON object as labelled rows. WriteDetail decodes the record, then runs
 * DetailWriter::emit twice over: first for the keys the projection orders, then for every key of
 * the record. The set of handled keys makes the second pass add only what the first did not treat.
 * Rows gather in an AlignedColumns and reach the stream only at the final flush, so a decoding
 * failure writes nothing.
 */
#include "output/detail.hpp"

#include "output/columns.hpp"
#include "output/decode.hpp"
#include "output/sanitize.hpp"
#include "output/value.hpp"

namespace shelvora::output {
namespace {

bool isBlank(const nlohmann::json& value) {
    // Zero and false are not blank: they carry information and keep their rows.
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
           ((value.is_array() || value.is_object()) && value.empty());
}

// Holds references to the record, the projection and the options, so all three must outlive it.
class DetailWriter {
  public:
    DetailWriter(const nlohmann::json& record, const DetailProjection& projection,
                 const ViewOpts& opts)
        : record_(record), projection_(projection), opts_(opts) {}

    void emit(const std::string& key, std::string_view label) {
        // The key is marked as handled before its value is looked at. A key listed twice in the
        // order, or listed and then met again in the record, therefore gives at most one row,
        // under its first label.
        if (projection_.suppressed(key) || !handled_.insert(key).second)
            return;
        auto value = record_.find(key);
        if (value == record_.end() || isBlank(*value))
            return;
        std::string cell = cellText(key, *value);
        if (cell.empty())
            return;
        rows_.addRow({stripControl(label), std::move(cell)});
    }

    core::Status flush(std::ostream& out) { return rows_.flush(out); }

  private:
    std::string cellText(const std::string& key, const nlohmann::json& value) const {
        if (auto link = projection_.Link.find(key);
            link != projection_.Link.end() && link->second) {
            // The link function gets the whole record, so a link can be built from other keys than
            // the one shown. A link takes precedence over a Render function for the same key.
            const LinkSpec spec = link->second(record_, opts_);
            return LinkCell(opts_, spec.Label, spec.Plain, spec.URL);
        }
        return projection_.renderField(key, value);
    }

    const nlohmann::json& record_;
    const DetailProjection& projection_;
    const ViewOpts& opts_;
    std::set<std::string, std::less<>> handled_;
    AlignedColumns rows_;
};

}  // namespace

bool DetailProjection::suppressed(std::string_view key) const {
    return Suppress.find(key) != Suppress.end();
}

std::string DetailProjection::renderField(std::string_view key, const nlohmann::json& value) const {
    // An entry holding an empty function falls through to renderValue, since calling it would
    // throw.
    if (auto render = Render.find(key); render != Render.end() && render->second)
        return stripControl(render->second(value));
    return stripControl(renderValue(value));
}

core::Status WriteDetail(std::ostream& out, std::string_view raw,
                         const DetailProjection& projection, const ViewOpts& opts) {
    auto record = decodeObject(raw);
    if (!record)
        return core::Fail(core::Wrap("render detail", record.error()));
    DetailWriter writer(*record, projection, opts);
    for (const auto& field : projection.Order)
        writer.emit(field.Key, field.Label);
    for (const auto& [key, value] : record->items())
        writer.emit(key, titleLabel(key));
    return writer.flush(out);
}

}  // namespace shelvora::output
