// The configuration file's codec. An input starting with 'Y' is a YAML document: whatever
// decodes must encode to a text that decodes to the same configuration and encodes to the
// same text again. Any other input builds a configuration from its bytes, whose texts may
// hold anything (quotes, controls, bidi characters, YAML indicators): it must come back from
// its file unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include "check.hpp"
#include "config/yaml_codec.hpp"

namespace config = shelvora::config;

namespace {

constexpr std::size_t kMaxText = 64;
constexpr int kMaxContexts = 4;

void checkRoundTrip(const config::Config& cfg) {
    std::string text = config::encodeConfig(cfg);
    auto back = config::decodeConfig(text);
    if (!back)
        std::fprintf(stderr, "encoded:\n%s\nerror: %s\n", text.c_str(),
                     back.error().text().c_str());
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == cfg);
    FUZZ_CHECK(config::encodeConfig(*back) == text);
}

config::Config build(FuzzedDataProvider& in) {
    config::Config cfg;
    cfg.Version = in.ConsumeIntegral<int>();
    cfg.CurrentContext = in.ConsumeRandomLengthString(kMaxText);
    int contexts = in.ConsumeIntegralInRange(0, kMaxContexts);
    for (int i = 0; i < contexts; ++i) {
        auto& ctx = cfg.Contexts[in.ConsumeRandomLengthString(kMaxText)];
        ctx.Host = in.ConsumeRandomLengthString(kMaxText);
        ctx.Output = in.ConsumeRandomLengthString(kMaxText);
        ctx.AuthMethod = in.ConsumeRandomLengthString(kMaxText);
    }
    if (in.ConsumeBool())
        cfg.Telemetry = in.ConsumeBool();
    return cfg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size > 0 && data[0] == 'Y') {
        if (auto cfg = config::decodeConfig(shelvora::fuzz::AsText(data + 1, size - 1)))
            checkRoundTrip(*cfg);
        return 0;
    }
    FuzzedDataProvider in(data, size);
    checkRoundTrip(build(in));
    return 0;
}
