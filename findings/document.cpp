/*
 * Builds and searches values held in a variant. An object is a vector of pairs, so a lookup scans
 * the keys in turn and a new member goes at the end, which keeps the order of setting.
 */
#include "findings/document.h"

namespace co2dta::findings {

Document Document::array(Array elements) {
  Document document;
  document.value_ = std::move(elements);
  return document;
}

Document& Document::operator[](const std::string& key) {
  if (std::holds_alternative<std::nullptr_t>(value_)) {
    value_ = Object{};
  }
  // Throws std::bad_variant_access when the value is neither null nor an object.
  Object& members = std::get<Object>(value_);
  for (auto& [name, member] : members) {
    if (name == key) {
      return member;
    }
  }
  // Adding another key may move the members, so do not keep this reference across it.
  return members.emplace_back(key, Document()).second;
}

const Document* Document::find(const std::string& key) const {
  const Object* members = std::get_if<Object>(&value_);
  if (members == nullptr) {
    return nullptr;
  }
  for (const auto& [name, member] : *members) {
    if (name == key) {
      return &member;
    }
  }
  return nullptr;
}

void Document::update(const Document& other) {
  for (const auto& [name, member] : std::get<Object>(other.value_)) {
    (*this)[name] = member;
  }
}

void Document::push_back(Document element) {
  if (std::holds_alternative<std::nullptr_t>(value_)) {
    value_ = Array{};
  }
  std::get<Array>(value_).push_back(std::move(element));
}

}  // namespace co2dta::findings
