#include "cmd/execute.hpp"

#include <exception>
#include <optional>

#include "apierr/apierr.hpp"
#include "platform/signals.hpp"
#include "telemetry/telemetry.hpp"

namespace shelvora::cmd {

namespace {

std::string describeFault(const std::exception_ptr& fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown fault";
    }
}

}  // namespace

core::Status Execute(const Factory& factory, const std::vector<std::string>& args,
                     const RootConstructor& rootConstructor) {
    auto [runContext, cancel] = core::WithCancel(core::Context::Background());
    std::optional<platform::SignalCapture> signals;
    if (factory.captureSignals)
        signals.emplace(cancel);

    auto flush = telemetry::initTelemetry(runContext);
    auto [commandContext, rootSpan] = telemetry::startRootSpan(runContext);

    auto root = rootConstructor(factory);
    root->setContext(commandContext);
    root->setIn(*factory.io.in);
    root->setOut(*factory.io.out);
    root->setErr(*factory.io.err);

    cli::Command::ExecuteResult result{nullptr, {}};
    try {
        result = root->execute(args);
    } catch (...) {
        auto fault = std::current_exception();
        rootSpan->recordFault(describeFault(fault));
        if (signals)
            signals->stop();
        telemetry::flushTelemetry(commandContext, flush.get());
        throw;
    }

    std::optional<std::string> commandPath;
    if (result.command != nullptr)
        commandPath = result.command->commandPath();
    telemetry::finishRootSpan(*rootSpan, commandPath, result.status, commandContext.cancelled());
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
