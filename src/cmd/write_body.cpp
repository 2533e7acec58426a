/*
 * Builds the JSON body of a create or update request in two stages. assembleWriteBody starts from
 * a document or an empty object, applies the --set entries, then lets the user edit the result,
 * and returns compact text. shapeWriteBody decodes that text again, fits it to a schema and
 * encodes it for sending. The stages share no state and meet only through the encoded string. Bad
 * input documents are reported as usage errors, while editor and encoding failures are plain
 * wrapped errors.
 */
#include "cmd/write_body.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/usage.hpp"
#include "core/json_encode.hpp"
#include "core/json_raw.hpp"
#include "core/text.hpp"
#include "dtoshape/body.hpp"
#include "dtoshape/setpath.hpp"
#include "platform/editor.hpp"
#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/read_all.hpp"

namespace shelvora::cmd {

namespace {

// Extraction with >> swallows runs of white space, so a blank text yields no words at all, which
// runEditor relies on to detect a missing editor. Quotes have no special meaning here.
std::vector<std::string> splitWhiteSpace(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream stream{std::string(text)};
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// Reads the stream through istream::read, which turns a failing stream buffer into badbit;
// iterating the buffer directly would let its exception escape.
core::Result<std::string> readStream(std::istream& in) {
    std::string data;
    char buffer[65536];
    // A short final read sets failbit although it delivered data, so gcount decides whether there
    // is a last piece to keep. For 70000 bytes the loop appends 65536, then 4464, and the next
    // read yields 0 and ends it.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        data.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Reaching the end also sets failbit, so only badbit tells a real read failure from a normal
    // finish.
    if (in.bad())
        return core::Fail(core::Error("input stream failed"));
    return data;
}

core::Status writeBuffer(const std::string& path, std::string_view buffer) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(buffer.data(), static_cast<std::streamsize>(buffer.size())))
        return core::Fail(
            core::Wrap("write temp file " + path, platform::MakeOSError("write", path, errno)));
    // Closing flushes what is still buffered, so a full disk may show up only here. The destructor
    // would close the file too, but would drop the error.
    file.close();
    if (!file)
        return core::Fail(
            core::Wrap("close temp file " + path, platform::MakeOSError("close", path, errno)));
    return {};
}

}  // namespace

core::Result<std::string> readSource(const bodyInput& in, std::string_view file) {
    if (file == "-") {
        // Either way the error reads "read stdin: <reason>".
        if (in.fd >= 0)
            return platform::ReadAll(in.fd, "stdin", in.ctx);
        auto data = readStream(in.stream);
        if (!data)
            return core::Fail(core::Wrap("read stdin", data.error()));
        return data;
    }
    // Reads by path, and ctx lets a cancelled run end the wait.
    auto data = platform::ReadFileAll(std::string(file), in.ctx);
    // An interrupt while a named pipe was silent says nothing about the command line.
    if (!data && in.ctx.cancelled())
        return core::Fail(core::Wrap("read -f " + core::Quote(file), data.error()));
    // What remains, such as a path that does not exist, is blamed on the -f argument and becomes a
    // usage error. The cause is put into the message and also wrapped.
    if (!data)
        return core::Fail(usageErrWrapping(
            "read -f " + core::Quote(file) + ": " + data.error().text(), data.error()));
    return data;
}

core::Result<nlohmann::json> runEditor(const nlohmann::json& body, std::string_view editor) {
    auto argv = splitWhiteSpace(editor);
    // Checked before a temporary file is created, so this failure leaves nothing behind. It also
    // guarantees that argv has a program name in front of the path added later.
    if (argv.empty())
        return core::Fail(usageErr("--edit requires the $EDITOR environment variable to be set"));
    // The same encoding as the body that is sent (1 rather than 1.0, HTML-safe escapes), only
    // indented for reading.
    auto compact = core::json::Encode(body);
    if (!compact)
        return core::Fail(core::Wrap("encode editor buffer", compact.error()));
    auto buffer = core::json::Indent(*compact, "  ");
    if (!buffer)
        return core::Fail(core::Wrap("encode editor buffer", buffer.error()));
    auto path = platform::CreateTempFile("shelvora-write-", ".json");
    if (!path)
        return core::Fail(core::Wrap("create temp file", path.error()));
    if (auto written = writeBuffer(*path, *buffer); !written)
        return core::Fail(written.error());

    // With an editor of "code --wait" the command becomes code, --wait, path.
    argv.push_back(*path);
    if (auto ran = platform::RunInteractive(argv); !ran)
        return core::Fail(core::Wrap(
            "editor exited with an error (your edits are kept at " + *path + ")", ran.error()));
    // The file is opened again by path once the editor has ended, so an editor that saves by
    // replacing the file works as well as one that writes in place.
    auto edited = platform::RealFileSystem().readFile(*path);
    if (!edited)
        return core::Fail(core::Wrap("read edited file " + *path, edited.error()));
    // Failing here returns before the removal below, so the user can still recover the text from
    // the path named in the error.
    auto decoded = dtoshape::DecodeObject(*edited);
    if (!decoded)
        return core::Fail(core::Wrap("edited content is not valid JSON (kept at " + *path + ")",
                                     decoded.error()));
    // The error_code overload does not throw for a file system error, and ec is ignored on
    // purpose: a leftover temporary file must not cost the user a finished edit.
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    return decoded;
}

core::Result<std::string> assembleWriteBody(const bodyInput& in, const writeSources& sources,
                                            std::string_view operation) {
    // --edit alone is enough and opens the editor on an empty object. With no source at all the
    // call fails rather than send an empty body.
    if (sources.file.empty() && sources.sets.empty() && !sources.edit) {
        return core::Fail(usageErrf(
            "provide {} input via -f <file.json>, -f - (stdin), --set key=value, or --edit",
            operation));
    }
    nlohmann::json body = nlohmann::json::object();
    if (!sources.file.empty()) {
        auto source = readSource(in, sources.file);
        if (!source)
            return core::Fail(source.error());
        auto decoded = dtoshape::DecodeObject(*source);
        if (!decoded)
            return core::Fail(
                usageErrWrapping("parse input JSON: " + decoded.error().text(), decoded.error()));
        body = std::move(*decoded);
    }
    // The entries come after the document so that they can change it, and before the editor so
    // that the user sees their effect. Swapping these steps would change which source has the last
    // word.
    if (auto set = dtoshape::applySets(body, sources.sets); !set)
        return core::Fail(set.error());
    if (sources.edit) {
        auto edited = runEditor(body, sources.editor);
        if (!edited)
            return core::Fail(edited.error());
        // The edited object replaces the body instead of being merged into it, so a member deleted
        // in the editor is gone from the request.
        body = std::move(*edited);
    }
    auto encoded = core::json::Encode(body);
    if (!encoded)
        return core::Fail(core::Wrap("encode request body", encoded.error()));
    return encoded;
}

core::Result<std::string> shapeWriteBody(std::string_view assembled, const api::Schema* schema,
                                         std::ostream& warnings, dtoshape::WriteMode mode) {
    auto decoded = dtoshape::DecodeObject(assembled);
    if (!decoded)
        return core::Fail(
            usageErrWrapping("parse input JSON: " + decoded.error().text(), decoded.error()));
    // The decoded value is moved in and must not be used afterwards. The schema pointer is handed
    // on unchecked, so null is for prepareWriteBody to deal with.
    auto prepared = dtoshape::prepareWriteBody(std::move(*decoded), schema, warnings, mode);
    if (!prepared)
        return core::Fail(prepared.error());
    auto encoded = core::json::Encode(*prepared);
    if (!encoded)
        return core::Fail(core::Wrap("encode request body", encoded.error()));
    return encoded;
}

}  // namespace shelvora::cmd
