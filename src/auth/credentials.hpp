#pragma once

#include <memory>
#include <string>

#include "core/time.hpp"
#include "http/message.hpp"

namespace shelvora::auth {

// Sets the authorization of an outgoing request.
class Credential {
  public:
    virtual ~Credential() = default;
    virtual void Apply(http::Request& request) const = 0;
};

// A credential that stops working at a known time; the injector renews it shortly before.
class ExpiringCredential {
  public:
    virtual ~ExpiringCredential() = default;
    virtual core::SystemTime Expiry() const = 0;
};

// Null stands for "no credential": the request goes out anonymously.
using CredentialPtr = std::shared_ptr<const Credential>;

class bearerCred final : public Credential {
  public:
    explicit bearerCred(std::string token) : token_(std::move(token)) {}
    // "Authorization: Bearer <token>", replacing any earlier value.
    void Apply(http::Request& request) const override;
    const std::string& token() const { return token_; }

  private:
    std::string token_;
};

class basicCred final : public Credential {
  public:
    basicCred(std::string username, std::string password)
        : username_(std::move(username)), password_(std::move(password)) {}
    // "Authorization: Basic <base64(username:password)>".
    void Apply(http::Request& request) const override;
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }

  private:
    std::string username_;
    std::string password_;
};

class expiringBearer final : public Credential, public ExpiringCredential {
  public:
    expiringBearer(std::string token, core::SystemTime expiry)
        : bearer_(std::move(token)), expiry_(expiry) {}
    void Apply(http::Request& request) const override { bearer_.Apply(request); }
    core::SystemTime Expiry() const override { return expiry_; }
    const std::string& token() const { return bearer_.token(); }

  private:
    bearerCred bearer_;
    core::SystemTime expiry_;
};

}  // namespace shelvora::auth
