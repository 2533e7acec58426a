#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/schema.hpp"
#include "core/context.hpp"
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

// What "-f -" reads: the command's input stream, or the descriptor behind it when that stream
// is the process's standard input (`fd` not -1). The descriptor is read directly so that a
// wait for a slow producer ends when `ctx`, the run's context, is cancelled; `ctx` also ends
// a wait on a named pipe given to -f.
struct bodyInput {
    std::istream& stream;
    int fd = -1;
    core::Context ctx = core::Context::Background();
};

// The body of a create or update ("create"/"update" in `operation`): the -f document (or an
// empty object), each --set applied, then the editor session. Encoded compactly with members
// sorted and HTML-safe escapes. A document that is JSON null stays null unless --set entries
// follow, which then start from an empty object.
core::Result<std::string> assembleWriteBody(const bodyInput& in, const writeSources& sources,
                                            std::string_view operation);

// The whole of `in` for "-", else the named file. A read error of either is an error, never
// an exception.
core::Result<std::string> readSource(const bodyInput& in, std::string_view file);

// Lets the user edit `body` in $EDITOR (split at white space, the temporary file's path as the
// last argument) and returns the edited object. The temporary file is removed only on success
// so that no edit is lost.
core::Result<nlohmann::json> runEditor(const nlohmann::json& body, std::string_view editor);

// The assembled body shaped against `schema` (warnings on `warnings`) and encoded for sending.
core::Result<std::string> shapeWriteBody(std::string_view assembled, const api::Schema* schema,
                                         std::ostream& warnings, dtoshape::WriteMode mode);

}  // namespace shelvora::cmd
