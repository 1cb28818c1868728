// npkalto-rec's commands over a recording directory's index: "index" lists
// each camera's parts, spans and gaps; "export" copies a span of a camera's
// recording (or of one part) into a new file without re-encoding.
#pragma once

#include <string>
#include <vector>

namespace npkrec {

// args: what follows the command's name. Exit codes as the tool's.
int IndexCommand(const std::vector<std::string>& args);
int ExportCommand(const std::vector<std::string>& args);

}  // namespace npkrec
