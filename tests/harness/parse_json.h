#pragma once
// JSON text as a JsonCpp value, for reading replies and stored files.

#include <memory>
#include <string>

#include <json/json.h>

namespace zelor::test {

// The parsed document; a null value when the text is no JSON.
inline Json::Value parseJson(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return Json::Value();
  return root;
}

}  // namespace zelor::test
