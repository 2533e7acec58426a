#include "tenantsim/extensions.hpp"

namespace shelvora::tenantsim {

#ifndef TENANTSIM_WITH_COMPONENTS
core::Result<std::unique_ptr<Extensions>> MakeExtensions(const ServerOptions& options,
                                                         ExtensionHooks) {
    if (!options.faults.empty())
        return core::Fail("--fault needs the fault-injection component, which this build lacks");
    return std::unique_ptr<Extensions>();
}
#endif

}  // namespace shelvora::tenantsim
