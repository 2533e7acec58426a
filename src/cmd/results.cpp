/*
 * Writes command results in the chosen output format and asks for confirmation before destructive
 * actions. The writers that offer a choice call resolveFormat first, so a bad format fails before
 * they print; JSON then goes to standard output, and the other branch prints a detail view, plain
 * lines or a status line. confirmThenRender chains the parts: confirmOrAbort turns a refusal into
 * false, the action runs only on true, and render prints the record it returned.
 */
#include "cmd/results.hpp"

#include "apierr/apierr.hpp"
#include "cmd/run_context.hpp"
#include "cmd/usage.hpp"
#include "cmd/view_opts.hpp"
#include "core/json_encode.hpp"
#include "core/text.hpp"
#include "output/json_writer.hpp"
#include "output/write.hpp"
#include "platform/process_streams.hpp"
#include "platform/read_all.hpp"

namespace shelvora::cmd {

// A command without resolved configuration, or with an empty output setting, gets the table
// format; otherwise Parse decides and its error goes to the caller.
core::Result<output::Format> resolveFormat(const cli::Command& cmd) {
    const config::Resolved* resolved = resolvedOf(cmd);
    if (resolved == nullptr || resolved->Output.empty())
        return output::Format::Table;
    return output::Parse(resolved->Output);
}

core::Status render(cli::Command& cmd, const Factory& factory, std::string_view raw,
                    const output::DetailProjection& projection) {
    auto format = resolveFormat(cmd);
    if (!format)
        return core::Fail(format.error());
    if (*format == output::Format::Json)
        return output::WriteJSON(cmd.out(), raw, jsonReaderFor(cmd, factory));
    return output::WriteDetail(cmd.out(), raw, projection, viewOptsForCmd(cmd, factory));
}

namespace {

core::Status writeLines(cli::Command& cmd, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text.append(line).push_back('\n');
    // Even an empty line adds a newline, so the text is empty only when there are no lines, and
    // then nothing is written.
    if (text.empty())
        return {};
    // Data that never reached standard output must not look like success to a script.
    return output::writeAll(cmd.out(), text);
}

}  // namespace

// ordered_json keeps insertion order, so members are encoded in the order the caller added them.
core::Status writeJSON(cli::Command& cmd, const nlohmann::ordered_json& value) {
    auto encoded = core::json::Encode(value);
    if (!encoded)
        return core::Fail(encoded.error());
    return output::WriteJSON(cmd.out(), *encoded);
}

core::Status writeActionResult(cli::Command& cmd, const nlohmann::ordered_json& value,
                               std::string_view statusLine) {
    auto format = resolveFormat(cmd);
    if (!format)
        return core::Fail(format.error());
    if (*format == output::Format::Json)
        return writeJSON(cmd, value);
    // Outside JSON the status goes to standard error, which leaves standard output free of
    // messages for a script.
    cmd.err() << statusLine << '\n';
    return {};
}

core::Status writeDataResult(cli::Command& cmd, const nlohmann::ordered_json& value,
                             const std::vector<std::string>& lines) {
    auto format = resolveFormat(cmd);
    if (!format)
        return core::Fail(format.error());
    if (*format == output::Format::Json)
        return writeJSON(cmd, value);
    return writeLines(cmd, lines);
}

// Takes JSON that is already text, so it is not encoded again as in writeDataResult.
core::Status writeRawDataResult(cli::Command& cmd, std::string_view rawJSON,
                                const std::vector<std::string>& lines) {
    auto format = resolveFormat(cmd);
    if (!format)
        return core::Fail(format.error());
    if (*format == output::Format::Json)
        return output::WriteJSON(cmd.out(), rawJSON);
    return writeLines(cmd, lines);
}

core::Status confirmDestructive(cli::Command& cmd, bool yes, std::string_view prompt,
                                const std::function<bool()>& stdinIsTerminal) {
    if (yes)
        return {};
    // Tested before any read, so without a terminal a piped "y" is not taken as consent and the
    // command does not wait for input.
    if (!stdinIsTerminal()) {
        return core::Fail(usageErrf(
            "{} refusing without confirmation: pass --yes (no interactive terminal)", prompt));
    }
    cmd.err() << prompt << " [y/N]: " << std::flush;
    std::string line;
    // From the descriptor when there is one, so that Ctrl-C ends the wait; an interrupted read
    // ends the line like any read error, and the empty answer declines.
    if (int fd = platform::DescriptorOf(cmd.in()); fd >= 0)
        line = platform::ReadLine(fd, "stdin", cmd.context()).value_or("");
    else
        std::getline(cmd.in(), line);
    // " YES " is accepted after trimming and lowercasing; an empty line, end of input or "yeah"
    // ends in ErrAborted.
    auto answer = core::ToLowerAscii(core::TrimSpace(line));
    if (answer == "y" || answer == "yes")
        return {};
    return core::Fail(apierr::ErrAborted());
}

core::Result<bool> confirmOrAbort(cli::Command& cmd, const Factory& factory, bool yes,
                                  std::string_view prompt) {
    auto confirmed = confirmDestructive(cmd, yes, prompt, factory.stdinIsTerminal);
    if (confirmed)
        return true;
    // A declined prompt is a normal outcome and becomes false, while other failures, such as
    // having no terminal, stay errors.
    if (!core::Is(confirmed.error(), apierr::ErrAborted()))
        return core::Fail(confirmed.error());
    // The refusal is returned as a success value, so it is also recorded in the run notes when the
    // context carries them.
    if (const auto* notes = cmd.context().value(runNotesKey))
        (*notes)->declined = true;
    cmd.err() << "aborted\n";
    auto format = resolveFormat(cmd);
    if (!format)
        return core::Fail(format.error());
    if (*format == output::Format::Json) {
        // The user already got their answer on standard error; a closed pipe changes nothing.
        (void)output::WriteJSON(cmd.out(), R"({"aborted":true})");
    }
    return false;
}

core::Status confirmThenRender(cli::Command& cmd, const Factory& factory, bool yes,
                               std::string_view prompt,
                               const std::function<core::Result<std::string>()>& action,
                               std::string_view statusLine,
                               const output::DetailProjection& projection) {
    auto proceed = confirmOrAbort(cmd, factory, yes, prompt);
    if (!proceed)
        return core::Fail(proceed.error());
    if (!*proceed)
        return {};
    // From here on the action may have taken effect. A later rendering error is still returned,
    // but it does not undo the action, and the status line is then left out.
    auto record = action();
    if (!record)
        return core::Fail(record.error());
    if (auto rendered = render(cmd, factory, *record, projection); !rendered)
        return rendered;
    if (!statusLine.empty())
        cmd.err() << statusLine << '\n';
    return {};
}

void addYesFlag(cli::Command& cmd, bool* yes, std::string usage) {
    cmd.flags().addBool(yes, "yes", '\0', false, std::move(usage));
}

}  // namespace shelvora::cmd
