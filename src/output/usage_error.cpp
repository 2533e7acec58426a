#include "output/usage_error.hpp"

namespace shelvora::output {

core::Error usageError(std::string text) {
    // TODO(integration): build through apierr::NewUsageError once that module has landed.
    return core::Error(std::move(text));
}

}  // namespace shelvora::output
