#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::output {

// Who reads the JSON. A terminal gets C1 controls and bidirectional controls inside strings as
// \u escapes: the same JSON value, but one that cannot drive the terminal or reorder what it
// shows. Anything else gets the bytes exactly as the API sent them.
enum class JSONReader { Program, Terminal };

// Writes raw JSON indented by two spaces per level, member order and escapes untouched,
// followed by a line break, in one write. Invalid JSON fails with "render json: <cause>" and
// nothing is written.
core::Status WriteJSON(std::ostream& out, std::string_view raw,
                       JSONReader reader = JSONReader::Program);

// Rewrites every C1 control (U+0080..U+009F) and bidirectional control of valid JSON text as a
// \u escape. Valid JSON holds characters beyond ASCII only inside strings, so this never
// touches its structure; invalid UTF-8 passes through.
void escapeTerminalControls(std::string& json);

}  // namespace shelvora::output
