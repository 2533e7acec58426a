#pragma once

#include <map>
#include <string>

namespace shelvora::tenantsim {

// A JSON object assembled from members whose values are already serialised. Members come out
// in key order, as the documents' own objects keep them, so the text equals what dumping the
// same object as a document gives.
class JsonObjectText {
  public:
    // Replaces an earlier member of the same key, like assigning to a document's member.
    void set(const std::string& key, std::string value) { members_[key] = std::move(value); }
    std::string str() const;

  private:
    std::map<std::string, std::string, std::less<>> members_;
};

// A JSON array assembled from serialised elements.
class JsonArrayText {
  public:
    void add(const std::string& element);
    std::string str() const { return text_ + "]"; }

  private:
    std::string text_ = "[";
};

}  // namespace shelvora::tenantsim
