#include "dtoshape/prepare.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "apierr/apierr.hpp"
#include "core/text.hpp"
#include "dtoshape/coerce.hpp"
#include "dtoshape/filter.hpp"

namespace shelvora::dtoshape {

namespace {

void warn(std::ostream& out, const PathSet& paths, std::string_view what, std::string_view why) {
    for (const std::string& path : paths) {
        if (std::ranges::find(kResponseOnlyKeys, path) != kResponseOnlyKeys.end())
            continue;
        out << fmt::format("warning: dropping {} {} ({})\n", what, core::Quote(path), why);
    }
}

}  // namespace

core::Result<nlohmann::json> prepareWriteBody(nlohmann::json body, const api::Schema* schema,
                                              std::ostream& warnings, WriteMode mode) {
    if (!body.is_object() && !body.is_null()) {
        core::Error cause(std::string("want a JSON object, got ") + body.type_name());
        return core::Fail(apierr::NewUsageError(core::Wrap("parse input JSON", cause)));
    }
    Filtered filtered = Filter(std::move(body), schema);
    warn(warnings, filtered.dropped, "field", "not part of the request schema");
    warn(warnings, filtered.emptied, "the empty object at",
         "nothing in it is part of the request schema");
    body = std::move(filtered.body);
    if (mode == WriteMode::Create) {
        Stripped stripped = StripNestedIDs(std::move(body));
        warn(warnings, stripped.ids, "field",
             "an id from the source record cannot be reused on create");
        warn(warnings, stripped.emptied, "the empty object at",
             "it held nothing but that id, so nothing is associated");
        body = std::move(stripped.body);
    }
    return coerceTypes(std::move(body), schema);
}

}  // namespace shelvora::dtoshape
