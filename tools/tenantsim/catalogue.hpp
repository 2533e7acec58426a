#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tenantsim/common.hpp"

namespace shelvora::tenantsim {

// A file attached to a record; the bytes live in the ObjectStore under `key`.
struct FileRef {
    std::string key;
    std::string filename;
    std::string contentType;
    int64_t size = 0;
    std::string md5;
    // Oddities a real service can answer with, seeded by `quirks` so clients can be tested
    // against them: a checksum of another algorithm (rendered instead of "md5:<md5>"), a size
    // or a download URL the record does not carry (rendered as null).
    std::string checksum;
    bool sizeUnknown = false;
    bool urlMissing = false;
};

struct Publication {
    int64_t id = 0;
    // Plain members as they are answered: title, journal, publishable, created_at, ...
    Json fields = Json::object();
    std::vector<std::string> authors;  // authority ids, in order
    std::vector<std::string> editors;
    std::optional<std::string> organization;
    std::vector<int64_t> categories;
    std::vector<Json> identifiers;  // {id, type, value, created_at, updated_at}
    std::optional<int64_t> parent;
    std::vector<std::string> assets;  // asset ids, in order
    std::optional<FileRef> cover;
    std::vector<int64_t> hardCopies;  // ids; a hard copy never changes its publication
};

struct Asset {
    std::string id;
    int64_t publicationId = 0;
    std::string name;
    FileRef file;
    int pagesCount = 0;
    std::string createdAt, updatedAt;
};

struct Collection {
    Json doc;  // id, name, description, created_at, updated_at
    std::vector<int64_t> members;
};

struct Loan {
    int64_t id = 0;
    int64_t borrowerId = 0;
    std::string borrowingDate;
    std::optional<std::string> returnDate;
};

struct HardCopy {
    int64_t id = 0;
    std::string uuid;
    int64_t publicationId = 0;
    std::optional<std::string> locationId;
    std::optional<std::string> shelfmark;
    bool referenceBook = false;
    std::optional<Loan> loan;
    std::string createdAt, updatedAt;
};

struct User {
    Json doc;  // id, email, name, first_name, last_name, roles, locale, ...
    std::string salt;
    std::string passwordHash;  // empty: no password set, Basic refused
    std::optional<FileRef> avatar;
    std::set<int64_t> starred;
};

struct Task {
    Json doc;  // id, title, display_title, type, status, priority, due_date, reference, details...
    std::optional<int64_t> assigneeId;
    int64_t createdById = 0;
};

// All records of the tenant. It carries no lock of its own: the Tenant that owns it holds one
// shared mutex around it (see tenant.hpp).
struct Catalogue {
    std::map<int64_t, Publication> publications;
    std::map<std::string, Json> authorities;
    std::map<int64_t, Json> categories;
    std::map<std::string, Asset> assets;
    std::map<std::string, Collection> collections;
    std::map<int64_t, HardCopy> hardCopies;
    std::map<std::string, Json> locations;  // id -> {id, name, created_at, updated_at}
    std::map<int64_t, User> users;
    std::map<int64_t, Task> tasks;

    int64_t nextPublicationId = 1;
    int64_t nextCategoryId = 1;
    int64_t nextIdentifierId = 1;
    int64_t nextHardCopyId = 1;
    int64_t nextUserId = 1;
    int64_t nextTaskId = 1;
    int64_t nextLoanId = 1;
    int64_t adminUserId = 0;

    const User* userByEmail(std::string_view email) const;
    const Json* locationByName(std::string_view name) const;
    std::string locationName(const std::optional<std::string>& id) const;
    int64_t hardCopiesAt(const std::string& locationId) const;
};

std::string PasswordHash(std::string_view salt, std::string_view password);
void SetPassword(User& user, std::string_view password);

}  // namespace shelvora::tenantsim
