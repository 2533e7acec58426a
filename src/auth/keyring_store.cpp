/*
 * Keeps each context's token record as one keychain entry, encoded to text by Save and decoded by
 * Load. Errors from the keychain pass through withHint, which may add advice; encoding and
 * decoding errors skip it, because no keyring set-up would cure them.
 */
#include "auth/keyring_store.hpp"

#include "core/text.hpp"

namespace shelvora::auth {

namespace {

// A keychain that is missing or silent is a set-up problem the user can work around.
core::Error withHint(const core::Error& err) {
    const auto* kind = core::As<platform::KeychainError>(err);
    // Errors that are not a KeychainError, and those of kind Failed, come back unchanged; the
    // other kinds get the hint.
    if (kind == nullptr || kind->kind == platform::KeychainError::Kind::Failed)
        return err;
    return core::Error::wrapping(
        err.text() +
            "; unlock or start a keyring that offers the Secret Service, or set SHELVORA_TOKEN "
            "(or SHELVORA_USERNAME and SHELVORA_PASSWORD) to run without the keychain",
        err);
}

}  // namespace

core::Status keyringStore::Delete(std::string_view ctxName) const {
    auto removed = keychain_.Remove(KeychainService, ctxName);
    if (!removed)
        return core::Fail(withHint(removed.error()));
    return {};
}

core::Result<LoadedBlob> keyringStore::Load(std::string_view ctxName) const {
    auto secret = keychain_.Read(KeychainService, ctxName);
    if (!secret)
        return core::Fail(withHint(secret.error()));
    const auto& stored = *secret;
    // A missing entry is a success with a default LoadedBlob, so Login goes on without a stored
    // client id instead of failing.
    if (!stored)
        return LoadedBlob{};
    auto blob = DecodeTokenBlob(*stored);
    if (!blob)
        return core::Fail(core::Error::wrapping(
            "decode token blob for context " + core::Quote(ctxName) + ": " + blob.error().text(),
            blob.error()));
    return LoadedBlob{std::move(*blob), true};
}

core::Status keyringStore::Save(std::string_view ctxName, const TokenBlob& blob) const {
    // Works on a copy because the default for V must not reach the caller's blob.
    TokenBlob record = blob;
    if (record.V == 0)
        record.V = 1;
    auto text = EncodeTokenBlob(record);
    if (!text)
        return core::Fail(text.error());
    std::string label = "shelvora credentials for context " + std::string(ctxName);
    if (auto st = keychain_.Write(KeychainService, ctxName, label, *text); !st)
        return core::Fail(withHint(st.error()));
    return {};
}

}  // namespace shelvora::auth
