#include "ControlFixture.h"

#include <fstream>

namespace npktest {

void ControlFixture::WriteIni(const std::string& text) const {
  std::ofstream(Path("NPKalto.ini")) << text;
}

npk::TNPKaltoPlugin& ControlFixture::Create(
    std::optional<std::vector<std::pair<std::string, std::string>>> params) {
  delete control;
  control = new npk::TNPKaltoPlugin(&host);
  control->Initialize();
  control->setGeometry(0, 0, 712, 446);
  if (params) {
    bag = std::make_shared<npk::TPropertyBag>();
    for (const auto& [k, v] : *params) bag->Write(k, v);
    control->Load(bag, std::make_shared<npk::TErrorLog>());
  }
  // As the host does: the window is shown once its controls are loaded.
  control->show();
  host.show();
  return *control;
}

}  // namespace npktest
