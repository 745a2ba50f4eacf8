// A document of findings as plain values: what co2dat prints as JSON and the
// Python binding hands back as a dict, without either's library. Objects keep
// their keys in the order they were set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace co2dta::findings {

class Document {
 public:
  using Array = std::vector<Document>;
  using Object = std::vector<std::pair<std::string, Document>>;
  using Value = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;

  // Implicit, so that a document is written as its values are: Object{{"count", 3}, {"file", name}}.
  Document() = default;
  Document(std::nullptr_t) {}
  Document(bool value) : value_(value) {}
  Document(int value) : value_(std::int64_t{value}) {}
  Document(long value) : value_(std::int64_t{value}) {}
  Document(long long value) : value_(std::int64_t{value}) {}
  Document(unsigned value) : value_(std::uint64_t{value}) {}
  Document(unsigned long value) : value_(std::uint64_t{value}) {}
  Document(unsigned long long value) : value_(std::uint64_t{value}) {}
  Document(double value) : value_(value) {}
  Document(std::string value) : value_(std::move(value)) {}
  Document(const char* value) : value_(std::string(value)) {}
  Document(std::string_view value) : value_(std::string(value)) {}
  Document(Object members) : value_(std::move(members)) {}

  static Document array(Array elements = {});

  // The member of an object under the key, made null and appended when it is
  // not there yet; a null document becomes an empty object first.
  Document& operator[](const std::string& key);
  // The member under the key, or nothing when there is none or this is no object.
  [[nodiscard]] const Document* find(const std::string& key) const;
  // Sets each member of the other object here, in its order: as JSON's update does.
  void update(const Document& other);
  // Named as the containers' and nlohmann::json's, whose calls it takes over.
  void push_back(Document element);  // NOLINT(readability-identifier-naming)

  [[nodiscard]] const Value& value() const { return value_; }
  [[nodiscard]] const std::string* string() const { return std::get_if<std::string>(&value_); }

 private:
  Value value_;
};

}  // namespace co2dta::findings
