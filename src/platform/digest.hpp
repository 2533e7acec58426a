#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace shelvora::platform {

// SHA-256, MD5 or both of one stream of bytes, fed from the same pass so a file is read once
// however many digests it needs. Backed by OpenSSL's EVP digests, which use the processor's
// hash instructions; libcrypto.so.3 is loaded with the first digest, and a process that cannot
// load it stops with a message naming it.
class Digests {
  public:
    enum class With { SHA256, MD5, SHA256AndMD5 };

    explicit Digests(With which = With::SHA256AndMD5);
    ~Digests();
    Digests(Digests&&) noexcept;
    Digests& operator=(Digests&&) noexcept;
    Digests(const Digests&) = delete;
    Digests& operator=(const Digests&) = delete;

    void update(std::string_view bytes);
    std::uint64_t size() const { return size_; }
    // Lower-case hexadecimal digests of everything fed so far; finishing twice is a bug. A
    // digest that was not asked for is empty.
    struct Hex {
        std::string sha256;
        std::string md5;
    };
    Hex finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint64_t size_ = 0;
};

// Lower-case hexadecimal of `bytes`.
std::string HexLower(std::string_view bytes);

// The 32 bytes of the SHA-256 of `bytes`, not hex-encoded.
std::string SHA256Raw(std::string_view bytes);

}  // namespace shelvora::platform
