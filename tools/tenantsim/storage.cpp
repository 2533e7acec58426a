/*
 * Imitates an object store's signed form uploads and signed downloads. PresignRoute() hands out a
 * key and a signed policy; the client posts them with the file to the upload route, which
 * recomputes the signature and holds the form to the policy before storing the bytes. Downloads
 * are checked against the expiry and signature in their URL. Both sides rely on the tenant's
 * ObjectStore for signing and storage, so the fields issued and the fields checked must be kept in
 * step. Refusals are sent as XML error documents.
 */
#include "tenantsim/storage.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "tenantsim/library.hpp"

namespace shelvora::tenantsim {
namespace {

constexpr std::size_t kMaxFieldBytes = 8192;
// Room for the part headers, boundaries and fields that Content-Length counts on top of the file.
constexpr std::size_t kMultipartSlack = std::size_t{64} * 1024;
constexpr std::size_t kDrainLimit = 1u << 20;
constexpr int64_t kPolicyLifetime = 3600;
constexpr const char* kSignatureField = "x-tenantsim-signature";

// Enough for text between tags, where it is used here; quotes are left alone, so it does not suit
// attribute values.
std::string XmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out.push_back(c);
    }
    return out;
}

void StorageError(httplib::Response& res, int status, std::string_view code,
                  std::string_view message, bool closeConnection = false) {
    res.status = status;
    res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + XmlEscape(code) +
                        "</Code><Message>" + XmlEscape(message) + "</Message></Error>\n",
                    "application/xml");
    // A refused body that was never read must not be taken for the next request.
    if (closeConnection)
        res.set_header("Connection", "close");
}

// State gathered while the body streams in. `current` names the part whose data is arriving. An
// empty `problem` after a failed read means the body itself was cut short or malformed; otherwise
// `code` goes with it in the answer.
struct UploadForm {
    std::map<std::string, std::string> fields;
    std::string current;
    bool sawFile = false;
    std::string filename;
    std::string bytes;
    std::string problem;
    std::string code = "InvalidArgument";
};

// Reads the multipart body, stopping at the first part after the file or an oversize part.
bool ReadForm(const httplib::ContentReader& reader, std::size_t maxBytes, UploadForm& form) {
    // The first callback sees the start of each part, the second its data in pieces. Returning
    // false from either ends the read and makes the reader return false.
    return reader(
        [&](const httplib::MultipartFormData& part) {
            // Refuses a second file as well, and means that all fields have arrived before the
            // file's bytes.
            if (form.sawFile) {
                form.problem = "the file part must be the last part of the form";
                return false;
            }
            if (part.name != "file" && form.fields.contains(part.name)) {
                form.problem = "form field " + part.name + " appears twice";
                return false;
            }
            form.current = part.name;
            if (part.name == "file") {
                form.sawFile = true;
                form.filename = part.filename;
            } else {
                // Creates the entry at once, so a field without content still counts as sent and a
                // repeat of it is noticed.
                form.fields[part.name];
            }
            return true;
        },
        [&](const char* data, std::size_t n) {
            if (form.current == "file") {
                // Checked before appending, so the buffer never holds more than maxBytes; a file
                // of exactly that size passes.
                if (form.bytes.size() + n > maxBytes) {
                    form.problem =
                        "file exceeds the size limit of " + std::to_string(maxBytes) + " bytes";
                    form.code = "EntityTooLarge";
                    return false;
                }
                form.bytes.append(data, n);
                return true;
            }
            std::string& value = form.fields[form.current];
            if (value.size() + n > kMaxFieldBytes) {
                form.problem = "form field " + form.current + " is too long";
                return false;
            }
            value.append(data, n);
            return true;
        });
}

void Upload(Tenant& tenant, const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader& reader) {
    std::size_t maxBytes = tenant.objects.maxUploadBytes();
    if (req.has_header("Transfer-Encoding")) {
        // Read (and drop) a modest chunked body first so the client sees the refusal rather
        // than a reset connection; a larger one is cut off.
        std::size_t drained = 0;
        auto drain = [&](const char*, std::size_t n) {
            drained += n;
            // Returning false past 1 MiB stops the read, so `whole` becomes false and the refusal
            // below closes the connection.
            return drained <= kDrainLimit;
        };
        // httplib parses multipart bodies itself and needs the multipart form of the reader.
        bool whole = req.is_multipart_form_data()
                         ? reader([](const httplib::MultipartFormData&) { return true; }, drain)
                         : reader(drain);
        return StorageError(
            res, 411, "MissingContentLength",
            "chunked uploads are not accepted; send the body with an exact Content-Length", !whole);
    }
    auto length = ParseInt(req.get_header_value("Content-Length"));
    if (!length || *length < 0)
        return StorageError(res, 411, "MissingContentLength", "Content-Length is required", true);
    // Refused from the header alone, before the body is read. With a limit of 100 MiB the whole
    // form may have 104857600 + 65536 = 104923136 bytes; ReadForm() then applies the exact limit
    // to the file.
    if (static_cast<std::size_t>(*length) > maxBytes + kMultipartSlack)
        return StorageError(
            res, 400, "EntityTooLarge",
            "the upload exceeds the size limit of " + std::to_string(maxBytes) + " bytes", true);
    if (!req.is_multipart_form_data())
        return StorageError(res, 400, "InvalidArgument", "the upload must be multipart/form-data",
                            true);

    UploadForm form;
    // Must follow the length check, or a false Content-Length could ask for any amount of memory.
    form.bytes.reserve(static_cast<std::size_t>(*length));
    if (!ReadForm(reader, maxBytes, form))
        return StorageError(
            res, 400, form.problem.empty() ? "IncompleteBody" : form.code,
            form.problem.empty()
                ? "the body ended before Content-Length bytes arrived or is malformed"
                : form.problem,
            true);
    // From here on the body has been read to its end, so refusals can leave the connection open.
    if (!form.sawFile)
        return StorageError(res, 400, "InvalidArgument", "the form has no part named file");
    // Has to come before the lookups with [] below, which would create a missing field as an empty
    // one.
    for (const char* required : {"key", "Content-Type", "policy", kSignatureField})
        if (!form.fields.contains(required))
            return StorageError(res, 403, "AccessDenied",
                                std::string("missing form field ") + required);
    const std::string& policyText = form.fields["policy"];
    // The signature covers the encoded text exactly as sent, and is checked before anything inside
    // the policy is used. The constant-time comparison does not reveal through timing how much of
    // a guess was right.
    if (!ConstantTimeEquals(tenant.objects.sign(policyText), form.fields[kSignatureField]))
        return StorageError(res, 403, "SignatureDoesNotMatch",
                            "the policy signature does not match");
    auto decoded = Base64Decode(policyText);
    // Failed decoding gives a null value and failed parsing a discarded one; neither is an object,
    // so one check catches both.
    Json policy = decoded ? Json::parse(*decoded, nullptr, false) : Json();
    if (!policy.is_object())
        return StorageError(res, 400, "InvalidPolicyDocument", "the policy cannot be read");
    // A policy without an expiry reads as 0 and counts as expired. The second named in the policy
    // is still accepted.
    if (policy.value("expires_at", int64_t{0}) < UnixNow())
        return StorageError(res, 403, "AccessDenied", "the upload policy has expired");
    std::map<std::string, std::string> expected =
        policy["fields"].get<std::map<std::string, std::string>>();
    // Form and policy must agree both ways: each field sent must be in the policy with the same
    // value, and the next loop requires each field of the policy to have been sent. The policy and
    // its signature are exempt, because PresignRoute() adds them after the policy is encoded.
    for (const auto& [name, value] : form.fields) {
        if (name == "policy" || name == kSignatureField)
            continue;
        auto it = expected.find(name);
        if (it == expected.end())
            return StorageError(res, 403, "AccessDenied",
                                "Invalid according to Policy: Extra input fields: " + name);
        if (it->second != value)
            return StorageError(res, 403, "AccessDenied",
                                "Invalid according to Policy: Policy Condition failed: " + name);
    }
    for (const auto& [name, value] : expected)
        if (!form.fields.contains(name))
            return StorageError(res, 403, "AccessDenied", "missing form field " + name);
    // Without max_bytes the limit is 0, which lets only an empty file through.
    int64_t limit = policy.value("max_bytes", int64_t{0});
    if (static_cast<int64_t>(form.bytes.size()) > limit)
        return StorageError(res, 400, "EntityTooLarge", "the file exceeds the policy's size limit");
    // Computed before the bytes are moved into the store on the next statement.
    std::string md5 = Md5Hex(form.bytes);
    tenant.objects.put(expected["key"],
                       {std::make_shared<const std::string>(std::move(form.bytes)),
                        expected["Content-Type"], form.filename, md5, NowRfc3339()});
    res.status = 204;
    res.set_header("ETag", "\"" + md5 + "\"");
}

void Download(Tenant& tenant, const httplib::Request& req, httplib::Response& res) {
    // The route's capture includes the prefix: /storage/cache/abc gives the key "cache/abc".
    std::string key = req.matches[1];
    // Checked before the lookup, so a request with a bad signature does not learn whether the key
    // exists.
    if (auto refusal = tenant.checkDownload(key, req.get_param_value("expires"),
                                            req.get_param_value("signature")))
        return StorageError(res, 403,
                            *refusal == "ExpiredRequest" ? "AccessDenied" : "SignatureDoesNotMatch",
                            *refusal == "ExpiredRequest" ? "Request has expired"
                                                         : "the URL signature does not match");
    auto object = tenant.objects.get(key);
    if (!object)
        return StorageError(res, 404, "NoSuchKey", "The specified key does not exist.");
    res.set_header("ETag", "\"" + object->md5 + "\"");
    // The provider runs after this function has returned. Its copy of the shared pointer keeps the
    // bytes alive even if the object is replaced or removed during the transfer.
    auto bytes = object->bytes;
    res.set_content_provider(
        bytes->size(), object->contentType,
        [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Sends at most 256 KiB per call, and httplib calls again with the next offset: 600
            // KiB goes out as 256, 256 and 88.
            std::size_t n = std::min(length, std::size_t{256} * 1024);
            return sink.write(bytes->data() + offset, n);
        });
}

}  // namespace

void AddStorageRoutes(httplib::Server& server, Tenant& tenant) {
    // Taking a ContentReader leaves the body unread until Upload() asks for it, which is what
    // allows refusals based on headers alone.
    server.Post("/storage/upload", [&tenant](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
        Upload(tenant, req, res, reader);
    });
    // One segment only may follow the prefix, so a key with a further slash finds no route here.
    server.Get(R"(/storage/((?:cache|store)/[^/]+))",
               [&tenant](const httplib::Request& req, httplib::Response& res) {
                   Download(tenant, req, res);
               });
}

void PresignRoute(Api& api, const std::string& path, std::string_view scope,
                  std::vector<std::string> types) {
    api.add("GET", path, scope,
            [types = std::move(types)](Call& call) {
                std::string filename = call.param("filename").value_or("");
                std::string type = call.param("type").value_or("");
                if (filename.empty())
                    Invalid("filename missing");
                if (filename.size() > 255 || filename.find_first_of("/\\") != std::string::npos)
                    Invalid("filename must be a plain file name of at most 255 bytes");
                if (std::find(types.begin(), types.end(), type) == types.end()) {
                    std::string want;
                    for (const auto& t : types)
                        want += (want.empty() ? "" : ", ") + t;
                    Invalid("type: invalid value \"" + type + "\" (want one of " + want + ")");
                }
                // Each call gets a fresh key that the client cannot choose; the filename is only
                // validated and goes into neither key nor policy.
                std::string key = "cache/" + NewUuid();
                Json fields = {{"key", key}, {"Content-Type", type}};
                // Copies the fields while they hold just the key and Content-Type. Another field
                // given to the client has to be added before this point, or Upload() refuses it as
                // an extra.
                Json policy = {
                    {"expires_at", UnixNow() + kPolicyLifetime},
                    {"expiration", Rfc3339(Clock::now() + std::chrono::seconds(kPolicyLifetime))},
                    {"max_bytes", call.tenant.objects.maxUploadBytes()},
                    {"fields", fields}};
                // The signature is made over this encoded form, the same string that Upload()
                // receives and signs again.
                std::string encoded = EncodeBase64Url(policy.dump());
                fields["policy"] = encoded;
                fields[kSignatureField] = call.tenant.objects.sign(encoded);
                call.answer(200, {{"url", call.tenant.settings().origin + "/storage/upload"},
                                  {"method", "POST"},
                                  {"fields", fields},
                                  {"headers", Json::object()}});
            },
            {"filename", "type"});
}

}  // namespace shelvora::tenantsim
