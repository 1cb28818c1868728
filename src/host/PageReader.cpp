#include "host/PageReader.h"

#include <gumbo.h>

#include <cctype>
#include <cstring>

namespace npk {

namespace {
std::string Attr(const GumboElement& e, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
  return a ? std::string(a->value) : std::string();
}

void CollectParams(const GumboNode* node, PageObject& obj) {
  if (node->type != GUMBO_NODE_ELEMENT) return;
  const GumboElement& e = node->v.element;
  // PARAMs of a nested OBJECT belong to that OBJECT.
  if (e.tag == GUMBO_TAG_OBJECT) return;
  if (e.tag == GUMBO_TAG_PARAM) {
    const GumboAttribute* name = gumbo_get_attribute(&e.attributes, "name");
    if (name) obj.params.emplace_back(name->value, Attr(e, "value"));
    return;
  }
  for (unsigned i = 0; i < e.children.length; ++i)
    CollectParams(static_cast<const GumboNode*>(e.children.data[i]), obj);
}

void Walk(const GumboNode* node, std::vector<PageObject>& out) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
  const GumboElement& e = node->v.element;
  if (e.tag == GUMBO_TAG_OBJECT) {
    PageObject obj;
    obj.id = Attr(e, "id");
    obj.classId = Attr(e, "classid");
    obj.width = ParseHtmlLength(Attr(e, "width"));
    obj.height = ParseHtmlLength(Attr(e, "height"));
    for (unsigned i = 0; i < e.children.length; ++i)
      CollectParams(static_cast<const GumboNode*>(e.children.data[i]), obj);
    out.push_back(std::move(obj));
  }
  for (unsigned i = 0; i < e.children.length; ++i)
    Walk(static_cast<const GumboNode*>(e.children.data[i]), out);
}
}  // namespace

std::optional<int> ParseHtmlLength(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  long value = 0;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 6) {
    value = value * 10 + (text[i++] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::string rest = text.substr(i);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
  if (!rest.empty() && rest != "px") return std::nullopt;
  return static_cast<int>(value);
}

std::vector<PageObject> ReadPageObjects(const std::string& html) {
  std::vector<PageObject> out;
  // The parser keeps a copy of the open-element stack with every parse error
  // it records: a page of deeply nested tags then takes memory by the square
  // of its size (100 KB of <div>s took 3 GB). We read no errors.
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* doc = gumbo_parse_with_options(&options, html.data(), html.size());
  if (!doc) return out;
  Walk(doc->root, out);
  gumbo_destroy_output(&options, doc);
  return out;
}

}  // namespace npk
