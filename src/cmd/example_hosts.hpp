#pragma once

namespace shelvora::cmd {

// Example tenant hosts for help texts and hints, one from each tenant domain.
inline constexpr const char* kExampleHost = "acme.shelvora.app";
inline constexpr const char* kExampleHostEU = "acme.shelvora.eu";

}  // namespace shelvora::cmd
