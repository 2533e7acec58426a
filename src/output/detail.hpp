#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "output/link.hpp"
#include "output/view_opts.hpp"

namespace shelvora::output {

struct DetailField {
    std::string Key;    // the record key
    std::string Label;  // shown in front of the value
};

// How a detail view shows one kind of record. The empty projection is valid: every key then
// shows in byte order with a label made by titleLabel.
struct DetailProjection {
    using RenderFunc = std::function<std::string(const nlohmann::json& value)>;
    using LinkFunc = std::function<LinkSpec(const nlohmann::json& record, const ViewOpts& opts)>;

    std::vector<DetailField> Order;                         // shown first, in this order
    std::set<std::string, std::less<>> Suppress;            // never shown
    std::map<std::string, RenderFunc, std::less<>> Render;  // replaces renderValue for a key
    std::map<std::string, LinkFunc, std::less<>> Link;      // makes a key's row a link

    bool suppressed(std::string_view key) const;
    // The key's Render function, or renderValue, made safe for one line by stripControl.
    std::string renderField(std::string_view key, const nlohmann::json& value) const;
};

// The detail view of one raw JSON object: one "label  value" row per shown key, labels
// aligned. Keys whose value is null, "", [] or {} are left out, as are rows whose text comes
// out empty. A record that is not a JSON object fails with "render detail: <cause>" and nothing is
// written.
core::Status WriteDetail(std::ostream& out, std::string_view raw,
                         const DetailProjection& projection, const ViewOpts& opts);

}  // namespace shelvora::output
