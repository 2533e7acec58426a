/*
 * Reads, stores and clears desktop keyring entries through libsecret, which is loaded at run time
 * instead of being linked. Each operation first checks the two names, then gets the shared table
 * of function pointers, then builds a Call that owns the GLib objects for one request. Call::run
 * makes the blocking libsecret call while a second thread watches the deadline. Failures are read
 * from the GError afterwards, because the return values alone cannot tell an error from a missing
 * entry.
 */
#include "platform/keychain.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/text.hpp"
#include "platform/shared_library.hpp"

namespace shelvora::platform {

namespace {

// The few libsecret and GLib entry points we use, resolved from the shared library at first
// use. Symbols of GLib come through libsecret's own dependencies.
struct SecretLib {
    using AttributesBuild = GHashTable* (*)(const SecretSchema*, ...);
    using Lookup = gchar* (*)(const SecretSchema*, GHashTable*, GCancellable*, GError**);
    using Store = gboolean (*)(const SecretSchema*, GHashTable*, const gchar*, const gchar*,
                               const gchar*, GCancellable*, GError**);
    using Clear = gboolean (*)(const SecretSchema*, GHashTable*, GCancellable*, GError**);

    // These stay null until loadSecretLib fills them, so they may be called only after loadedLib
    // has found loadError empty.
    AttributesBuild attributesBuild = nullptr;
    Lookup lookup = nullptr;
    Store store = nullptr;
    Clear clear = nullptr;
    void (*passwordFree)(gchar*) = nullptr;
    void (*hashTableUnref)(GHashTable*) = nullptr;
    GCancellable* (*cancellableNew)() = nullptr;
    void (*cancellableCancel)(GCancellable*) = nullptr;
    void (*objectUnref)(gpointer) = nullptr;
    void (*errorFree)(GError*) = nullptr;
    const gchar* (*quarkToString)(GQuark) = nullptr;

    std::string loadError;  // empty when everything resolved
};

SecretLib loadSecretLib() {
    SecretLib lib;
    // On failure the table goes back with its pointers null and the reason in loadError; nothing
    // is thrown, and loadedLib turns the text into an error.
    auto handle = SharedLibrary::Open("libsecret-1.so.0");
    if (!handle) {
        lib.loadError = handle.error().text();
        return lib;
    }
    std::string& e = lib.loadError;
    handle->Resolve("secret_attributes_build", lib.attributesBuild, e);
    handle->Resolve("secret_password_lookupv_sync", lib.lookup, e);
    handle->Resolve("secret_password_storev_sync", lib.store, e);
    handle->Resolve("secret_password_clearv_sync", lib.clear, e);
    handle->Resolve("secret_password_free", lib.passwordFree, e);
    handle->Resolve("g_hash_table_unref", lib.hashTableUnref, e);
    handle->Resolve("g_cancellable_new", lib.cancellableNew, e);
    handle->Resolve("g_cancellable_cancel", lib.cancellableCancel, e);
    handle->Resolve("g_object_unref", lib.objectUnref, e);
    handle->Resolve("g_error_free", lib.errorFree, e);
    handle->Resolve("g_quark_to_string", lib.quarkToString, e);
    return lib;
}

const SecretLib& secretLib() {
    // Loading happens once, on the first call, and concurrent first callers wait for it. A failure
    // is kept too: a library installed later is not noticed until the process restarts.
    static const SecretLib lib = loadSecretLib();
    return lib;
}

// Entries carry the two attributes "service" and "account"; the schema name keeps other
// programs' entries with the same attributes out of our lookups.
const SecretSchema& credentialSchema() {
    static const SecretSchema schema = [] {
        // Zeroing the struct leaves a null name after the last attribute, which is how libsecret
        // finds the end of the list.
        SecretSchema s{};
        s.name = "app.shelvora.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// The kind travels as a typed value beside the text, so callers can branch on it without parsing
// the message.
core::Error keychainError(KeychainError::Kind kind, std::string text) {
    return core::Error::of(KeychainError{kind}, "keychain: " + std::move(text));
}

// One libsecret call with its attribute table, a deadline and the error translation.
class Call {
  public:
    // Needs a fully resolved `lib` that outlives this object, and names that passed checkNames.
    // The names are copied because a string_view need not end in NUL, as c_str() must.
    Call(const SecretLib& lib, std::string_view service, std::string_view account)
        : lib_(lib), service_(service), account_(account) {
        // The variadic list is name and value pairs; the closing null ends it.
        attributes_ = lib_.attributesBuild(&credentialSchema(), "service", service_.c_str(),
                                           "account", account_.c_str(), nullptr);
        cancellable_ = lib_.cancellableNew();
    }
    // error_ is set only when the operation failed, while the other two objects exist from
    // construction on.
    ~Call() {
        if (error_ != nullptr)
            lib_.errorFree(error_);
        lib_.objectUnref(cancellable_);
        lib_.hashTableUnref(attributes_);
    }
    // A copy would release the same GLib objects a second time.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Runs `op(attributes, cancellable, &error)` and cancels it when `timeout` passes first.
    template <class Op>
    auto run(std::chrono::milliseconds timeout, Op op) {
        // `op` blocks the calling thread, so the deadline is kept by a second thread. These locals
        // are shared with it by reference, which is sound because run joins it before returning.
        std::mutex mu;
        std::condition_variable finished;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mu);
            // The predicate covers an `op` that finishes before this thread starts waiting: the
            // notification is then lost, but `done` is already true. It also absorbs spurious
            // wake-ups.
            if (!finished.wait_for(lock, timeout, [&] { return done; })) {
                timedOut_ = true;
                lib_.cancellableCancel(cancellable_);
            }
        });
        // Cancelling does not abandon the call; it makes libsecret return early with an error, so
        // control still comes back through here.
        auto result = op(attributes_, cancellable_, &error_);
        {
            std::lock_guard lock(mu);
            done = true;
        }
        finished.notify_one();
        // After the join the watchdog can no longer touch cancellable_, and its write to timedOut_
        // is visible to error() without a lock.
        watchdog.join();
        return result;
    }

    // Looks at the error and not at timedOut_: if the deadline passes just as `op` succeeds, the
    // result still counts.
    bool failed() const { return error_ != nullptr; }

    // Call only when failed() is true, since error_ is dereferenced. `timeout` serves only the
    // message text.
    core::Error error(std::chrono::milliseconds timeout) const {
        using Kind = KeychainError::Kind;
        // Must come before the domain test: a cancelled call reports a g-io-error-quark error,
        // which would otherwise be taken for Unavailable.
        if (timedOut_)
            return keychainError(Kind::TimedOut, "the Secret Service did not answer within " +
                                                     std::to_string(timeout.count()) + " ms");
        std::string message = error_->message != nullptr ? error_->message : "unknown error";
        std::string domain = lib_.quarkToString(error_->domain);
        // Failures to reach the bus or the service's name, as opposed to errors the service
        // itself reported.
        if (domain == "g-io-error-quark" || domain == "g-dbus-error-quark")
            return keychainError(Kind::Unavailable, "no Secret Service available: " + message);
        return keychainError(Kind::Failed, message);
    }

  private:
    const SecretLib& lib_;
    std::string service_;
    std::string account_;
    GHashTable* attributes_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    GError* error_ = nullptr;
    bool timedOut_ = false;
};

// The Secret Service speaks D-Bus, whose strings are UTF-8 without NUL characters. libsecret
// drops an attribute it cannot send and then reports the entry as missing (or a write as done),
// and a C string would end at a NUL and so name another entry.
core::Status checkName(std::string_view what, std::string_view text) {
    std::string problem;
    if (text.find('\0') != std::string_view::npos)
        problem = "contains a NUL character";
    else if (!core::ValidUtf8(text))
        problem = "is not valid UTF-8";
    else
        return {};
    return core::Fail(keychainError(KeychainError::Kind::Failed,
                                    std::string(what) + " " + core::Quote(text) + " " + problem));
}

core::Status checkNames(std::string_view service, std::string_view account) {
    if (auto st = checkName("service name", service); !st)
        return st;
    return checkName("account name", account);
}

// Gives the table only when every symbol resolved; otherwise each operation fails as Unavailable
// with the stored load error.
core::Result<const SecretLib*> loadedLib() {
    const SecretLib& lib = secretLib();
    if (!lib.loadError.empty())
        return core::Fail(keychainError(KeychainError::Kind::Unavailable,
                                        "no Secret Service available: " + lib.loadError));
    return &lib;
}

}  // namespace

core::Result<std::optional<std::string>> Keychain::Read(std::string_view service,
                                                        std::string_view account) const {
    // Names are checked before the library is loaded, so a bad name is reported as Failed even on
    // a machine without libsecret.
    if (auto st = checkNames(service, account); !st)
        return core::Fail(st.error());
    auto lib = loadedLib();
    if (!lib)
        return core::Fail(lib.error());
    Call call(**lib, service, account);
    gchar* secret = call.run(timeout_, [&](GHashTable* attrs, GCancellable* c, GError** err) {
        return (*lib)->lookup(&credentialSchema(), attrs, c, err);
    });
    // A null secret can mean failure or no entry, so the error has to be ruled out first.
    if (call.failed())
        return core::Fail(call.error(timeout_));
    if (secret == nullptr)
        return std::optional<std::string>();
    // Copied so that libsecret's buffer can go back to its own free function. An empty stored
    // secret is not null and comes back as an empty string, not as nullopt.
    std::optional<std::string> value(secret);
    (*lib)->passwordFree(secret);
    return value;
}

core::Status Keychain::Write(std::string_view service, std::string_view account,
                             std::string_view label, std::string_view secret) const {
    if (auto st = checkNames(service, account); !st)
        return st;
    auto lib = loadedLib();
    if (!lib)
        return core::Fail(lib.error());
    Call call(**lib, service, account);
    // Terminated copies that must live until run returns, because the lambda passes their pointers
    // on.
    std::string labelText(label);
    std::string secretText(secret);
    // The gboolean result is dropped; failed() below decides the outcome.
    call.run(timeout_, [&](GHashTable* attrs, GCancellable* c, GError** err) {
        // A null collection is the default one, which the service unlocks or prompts for.
        return (*lib)->store(&credentialSchema(), attrs, nullptr, labelText.c_str(),
                             secretText.c_str(), c, err);
    });
    if (call.failed())
        return core::Fail(call.error(timeout_));
    return {};
}

core::Result<bool> Keychain::Remove(std::string_view service, std::string_view account) const {
    if (auto st = checkNames(service, account); !st)
        return core::Fail(st.error());
    auto lib = loadedLib();
    if (!lib)
        return core::Fail(lib.error());
    Call call(**lib, service, account);
    gboolean removed = call.run(timeout_, [&](GHashTable* attrs, GCancellable* c, GError** err) {
        return (*lib)->clear(&credentialSchema(), attrs, c, err);
    });
    // clear returns FALSE both on error and when nothing matched; past this check, FALSE can only
    // mean that there was no entry.
    if (call.failed())
        return core::Fail(call.error(timeout_));
    return removed != FALSE;
}

}  // namespace shelvora::platform
