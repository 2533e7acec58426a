// The backup manifest decoder, fed raw file bytes. A manifest it accepts must encode, and the
// encoding must decode to a manifest that encodes to the same bytes: a snapshot that loads
// can always be written again unchanged.
#include "backup/manifest.hpp"
#include "check.hpp"

namespace backup = shelvora::backup;

namespace {

bool sameTime(const shelvora::core::ZonedTime& a, const shelvora::core::ZonedTime& b) {
    return a.instant == b.instant && a.offsetSeconds == b.offsetSeconds;
}

bool sameContent(const backup::Manifest& a, const backup::Manifest& b) {
    return a.FormatVersion == b.FormatVersion && a.CLIVersion == b.CLIVersion && a.Host == b.Host &&
           a.Context == b.Context && sameTime(a.StartedAt, b.StartedAt) &&
           sameTime(a.FinishedAt, b.FinishedAt) && a.Previous == b.Previous &&
           a.Counts == b.Counts && a.Files == b.Files && a.Warnings == b.Warnings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    auto manifest = backup::DecodeManifest(shelvora::fuzz::AsText(data, size));
    if (!manifest)
        return 0;
    auto encoded = backup::EncodeManifest(*manifest);
    if (!encoded)
        std::fprintf(stderr, "encode: %s\n", encoded.error().text().c_str());
    FUZZ_CHECK(encoded.has_value());
    auto again = backup::DecodeManifest(*encoded);
    if (!again)
        std::fprintf(stderr, "encoded:\n%s\ndecode: %s\n", encoded->c_str(),
                     again.error().text().c_str());
    FUZZ_CHECK(again.has_value());
    auto reencoded = backup::EncodeManifest(*again);
    FUZZ_CHECK(reencoded.has_value() && *reencoded == *encoded);
    FUZZ_CHECK(sameContent(*again, *manifest));
    return 0;
}
