/*
 * Restores a tenant to its seeded state, and signs and checks its download URLs. Expiry times are
 * rounded up to a common step, so repeated requests get the same URL for a while. Nothing here
 * locks `mu`.
 */
#include "tenantsim/tenant.hpp"

#include <algorithm>

namespace shelvora::tenantsim {

Tenant::Tenant(TenantSettings settings)
    : objects(settings.maxUploadBytes), settings_(std::move(settings)) {
    reset();
}

void Tenant::reset() {
    cat = Catalogue{};
    objects.clear();
    replies.clear();
    replyOrder.clear();
    Seed(settings_.seed, settings_.adminEmail, settings_.adminPassword, cat, objects);
    touch();
}

int64_t Tenant::urlStep() const {
    return std::max<int64_t>(1, settings_.urlTtl.count() / 4);
}

int64_t Tenant::currentUrlPeriod() const {
    int64_t step = urlStep();
    // Rounds up so that a URL lasts at least the full lifetime: with 900 seconds the step is 225,
    // and at time 1000 the period is 2124 / 225 = 9, expiring at 2025, not before 1900.
    return (UnixNow() + settings_.urlTtl.count() + step - 1) / step;
}

std::string Tenant::downloadUrl(const std::string& key, int64_t period) const {
    std::string expires = std::to_string(period * urlStep());
    return settings_.origin + "/storage/" + key + "?expires=" + expires +
           "&signature=" + objects.sign("GET\n" + key + "\n" + expires);
}

std::optional<std::string> Tenant::checkDownload(const std::string& key, std::string_view expires,
                                                 std::string_view signature) const {
    auto when = ParseInt(expires);
    // Signs `expires` as received, so it must match downloadUrl's text byte for byte.
    std::string expected = objects.sign("GET\n" + key + "\n" + std::string(expires));
    if (!when || !ConstantTimeEquals(expected, signature))
        return "SignatureDoesNotMatch";
    if (*when < UnixNow())
        return "ExpiredRequest";
    return std::nullopt;
}

}  // namespace shelvora::tenantsim
