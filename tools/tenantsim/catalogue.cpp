/*
 * Looks up users and locations in the catalogue's maps and hashes passwords. Nothing here locks,
 * so the tenant's mutex must be held during a lookup and for as long as a returned pointer is
 * used.
 */
#include "tenantsim/catalogue.hpp"

namespace shelvora::tenantsim {

const User* Catalogue::userByEmail(std::string_view email) const {
    std::string wanted = Lower(email);
    // The map runs in ascending id order, so if two users share an e-mail the lower id wins.
    for (const auto& [id, u] : users)
        if (Lower(u.doc.value("email", "")) == wanted)
            return &u;
    return nullptr;
}

const Json* Catalogue::locationByName(std::string_view name) const {
    for (const auto& [id, loc] : locations)
        if (loc["name"].get_ref<const std::string&>() == name)
            return &loc;
    return nullptr;
}

std::string Catalogue::locationName(const std::optional<std::string>& id) const {
    if (!id)
        return "";
    auto it = locations.find(*id);
    return it == locations.end() ? "" : it->second["name"].get<std::string>();
}

int64_t Catalogue::hardCopiesAt(const std::string& locationId) const {
    int64_t n = 0;
    for (const auto& [id, hc] : hardCopies)
        n += hc.locationId == locationId ? 1 : 0;
    return n;
}

std::string PasswordHash(std::string_view salt, std::string_view password) {
    return HmacSha256(salt, password);
}

void SetPassword(User& user, std::string_view password) {
    // Each call draws a new salt, so equal passwords get different hashes.
    user.salt = RandomBytes(16);
    user.passwordHash = PasswordHash(user.salt, password);
}

}  // namespace shelvora::tenantsim
