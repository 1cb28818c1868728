/*
 * Puts each control parameter through a chain of tests, where the first that fits gives its one
 * line: settings-file-only, unknown, too long, then a camera URL that is refused. A parameter that
 * passes them all adds nothing.
 */
#include "host/ParameterCheck.h"

#include "control/PageParameters.h"
#include "control/SettingsTable.h"
#include "platform/TextConv.h"
#include "sources/SourceFactory.h"
#include "sources/SourceUrl.h"

namespace npk {

std::vector<std::string> ParameterWarnings(const std::vector<std::pair<std::string, std::string>>& params) {
  std::vector<std::string> lines;
  for (const auto& [name, value] : params) {
    // Only the unknown-parameter line needs the shortened name, since there the page may have
    // written any text; the other lines print names the program knows.
    const std::string shown = QuotedValue("", name);  // a name is quoted by its start too
    if (IsSettingsFileOnly(name))
      lines.push_back("parameter '" + name + "' is taken from the settings file only; the page's is ignored");
    else if (!IsPageParameter(name))
      lines.push_back("unknown parameter '" + shown + "' (did you mean '" + NearestPageParameter(name) +
                      "'?)");
    else if (value.size() > MaxValueLength(name))
      lines.push_back("parameter '" + name + "' refused: " + TooLongText(name, value.size()));
    else if (const std::string lower = LowerCase(name); lower != "url" && IsUrlSetting(lower))
      // A camera the panel cannot show is dropped; PARAM's words say why.
      if (auto why = CameraUrlRefusal(Trim(value)))
        lines.push_back(name + ": '" + EscapeForLog(RedactSourceUrl(value)) + "' " + *why);
  }
  return lines;
}

}  // namespace npk
