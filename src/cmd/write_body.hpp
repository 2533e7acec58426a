#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/schema.hpp"
#include "core/result.hpp"
#include "dtoshape/prepare.hpp"

namespace shelvora::cmd {

// Where a create or update body comes from, as the command line gave it.
struct writeSources {
    std::string file;               // -f: a path, "-" for `in`, empty for none
    std::vector<std::string> sets;  // --set entries in command-line order
    bool edit = false;              // --edit
    std::string editor;             // the EDITOR variable
};

// The body of a create or update ("create"/"update" in `operation`): the -f document (or an
// empty object), each --set applied, then the editor session. Encoded compactly with members
// sorted and HTML-safe escapes. A document that is JSON null stays null unless --set entries
// follow, which then start from an empty object.
core::Result<std::string> assembleWriteBody(std::istream& in, const writeSources& sources,
                                            std::string_view operation);

// The whole of `in` for "-", else the named file.
core::Result<std::string> readSource(std::istream& in, std::string_view file);

// Lets the user edit `body` in $EDITOR (split at white space, the temporary file's path as the
// last argument) and returns the edited object. The temporary file is removed only on success
// so that no edit is lost.
core::Result<nlohmann::json> runEditor(const nlohmann::json& body, std::string_view editor);

// The assembled body shaped against `schema` (warnings on `warnings`) and encoded for sending.
core::Result<std::string> shapeWriteBody(std::string_view assembled, const api::Schema* schema,
                                         std::ostream& warnings, dtoshape::WriteMode mode);

}  // namespace shelvora::cmd
