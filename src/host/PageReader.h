// Reads a web page's OBJECT elements and their PARAM children.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace npk {

struct PageObject {
  std::string id;       // the OBJECT's id attribute, may be empty
  std::string classId;  // its classid attribute as written
  std::optional<int> width, height;
  std::vector<std::pair<std::string, std::string>> params;  // in page order
};

// Every OBJECT element of the page, in document order (HTML5 parsing rules).
std::vector<PageObject> ReadPageObjects(const std::string& html);

// "640", "640px" -> 640; percentages and other text -> none.
std::optional<int> ParseHtmlLength(const std::string& text);

}  // namespace npk
