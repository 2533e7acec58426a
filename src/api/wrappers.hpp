#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/schema.hpp"

namespace shelvora::api {

// A string of one API enumeration. Any text may be held: values pass to the server as given
// and the server decides; Valid() tells whether the text is one of the allowed values.
template <const Enumeration& E>
struct EnumValue {
    std::string value;

    EnumValue() = default;
    EnumValue(std::string v) : value(std::move(v)) {}
    EnumValue(const char* v) : value(v) {}

    bool Valid() const { return E.Valid(value); }
    static constexpr const Enumeration& enumeration() { return E; }
    friend bool operator==(const EnumValue&, const EnumValue&) = default;
};

// A member that is written as null when absent instead of being left out.
template <class T>
class Nullable : public std::optional<T> {
  public:
    using std::optional<T>::optional;
    using std::optional<T>::operator=;
};

// An optional member holding a record of the same type as its owner (an owner cannot hold
// itself by value). Copies are deep.
template <class T>
class Box {
  public:
    Box() = default;
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    Box& operator=(const Box& other) {
        if (this != &other)
            ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    Box(Box&&) noexcept = default;
    Box& operator=(Box&&) noexcept = default;

    explicit operator bool() const { return ptr_ != nullptr; }
    const T& operator*() const { return *ptr_; }
    T& operator*() { return *ptr_; }
    const T* operator->() const { return ptr_.get(); }
    T* operator->() { return ptr_.get(); }
    T& emplace() {
        ptr_ = std::make_unique<T>();
        return *ptr_;
    }
    void reset() { ptr_.reset(); }

  private:
    std::unique_ptr<T> ptr_;
};

// The wire format of a text member, for members whose C++ type is a plain std::string.
enum class Text { Plain, Timestamp, UUID, Date, Email };

// One member of a record: its JSON key and where the value lives in the C++ record.
template <class R, class M, Text T>
struct FieldDef {
    std::string_view key;
    M R::*member;
};

// `Member("title", &R::title)` in a record's `fields()`; a text member with a wire format of
// its own names it: `Member<Text::Date>("published_on", &R::published_on)`.
template <Text T = Text::Plain, class R, class M>
constexpr FieldDef<R, M, T> Member(std::string_view key, M R::*member) {
    return {key, member};
}

// A C++ record of the API: a name and its member list in encoding order.
template <class R>
concept Record = requires {
    { R::kName } -> std::convertible_to<std::string_view>;
    R::fields();
};

}  // namespace shelvora::api
