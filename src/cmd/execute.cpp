/*
 * Takes a command line through to its exit code. Execute sets up cancellation, telemetry and the
 * command tree, runs the tree, and turns the result into both a traced status and a returned one;
 * Main prints the error and flushes the streams. The run's notes travel to the commands inside the
 * context and are read back here afterwards, which is how a jq filter or a declined confirmation
 * affects the ending.
 */
#include "cmd/execute.hpp"

#include <optional>

#include "apierr/apierr.hpp"
#include "cmd/build_info.hpp"
#include "cmd/jq_output.hpp"
#include "cmd/run_context.hpp"
#include "platform/signals.hpp"
#include "telemetry/fault_guard.hpp"
#include "telemetry/telemetry.hpp"

namespace shelvora::cmd {

namespace {

telemetry::RunSetup telemetrySetup(const Factory& factory, const config::Store& store,
                                   const std::vector<std::string>& args) {
    // The arguments arrive without a program name, so one is put in front: {"hard-copies", "list"}
    // becomes {"shelvora", "hard-copies", "list"}.
    std::vector<std::string> processArgs{"shelvora"};
    processArgs.insert(processArgs.end(), args.begin(), args.end());
    auto info = resolveBuildInfo(compiledBuildSettings(), compiledMetadataReader());
    return {.args = std::move(processArgs),
            .env = factory.env,
            .store = store,
            .facts = {info.Version, info.Commit, info.OS, info.Arch},
            .err = *factory.io.err,
            .errIsTerminal = factory.io.stderrIsTerminal};
}

}  // namespace

core::Status Execute(const Factory& factory, const std::vector<std::string>& args,
                     const RootConstructor& rootConstructor) {
    auto [runContext, cancel] = core::WithCancel(core::Context::Background());
    std::optional<platform::SignalCapture> signals;
    if (factory.captureSignals)
        signals.emplace(cancel);

    auto store = factory.configStore();
    auto flush = telemetry::initTelemetry(telemetrySetup(factory, store, args));
    auto [spanContext, rootSpan] = telemetry::startRootSpan(runContext, flush.get());
    auto notes = std::make_shared<runNotes>();
    auto commandContext = spanContext.withValue(runNotesKey, notes);

    auto root = rootConstructor(factory);
    root->setContext(commandContext);
    root->setIn(*factory.io.in);
    root->setOut(*factory.io.out);
    root->setErr(*factory.io.err);

    cli::Command::ExecuteResult result{nullptr, {}};
    {
        // The callback repeats the stop and flush from the end of this function, for a fault
        // during execution that never gets there.
        telemetry::FaultGuard guard(*rootSpan, [&] {
            if (signals)
                signals->stop();
            telemetry::flushTelemetry(commandContext, flush.get());
        });
        result = root->execute(args);
    }
    // This must come before tracing, because the filter step takes the command's status and may
    // return a different one.
    result.status = finishJQFilter(*notes, std::move(result.status));

    std::optional<std::string> commandPath;
    if (result.command != nullptr)
        commandPath = result.command->commandPath();
    // The trace sees a declined confirmation as the abort it was; the run still succeeds.
    core::Status traced = result.status;
    if (traced && notes->declined)
        traced = core::Fail(apierr::ErrAborted());
    // The root span is finished before the flush so that the flush can include it.
    telemetry::finishRootSpan(*rootSpan, commandPath, traced, commandContext.cancelled());
    if (signals)
        signals->stop();
    telemetry::flushTelemetry(commandContext, flush.get());
    return result.status;
}

int Main(const Factory& factory, const std::vector<std::string>& args,
         const RootConstructor& rootConstructor) {
    auto status = Execute(factory, args, rootConstructor);
    if (!status)
        *factory.io.err << "shelvora: " << status.error().text() << '\n';
    factory.io.err->flush();
    factory.io.out->flush();
    return apierr::ExitCode(status);
}

}  // namespace shelvora::cmd
