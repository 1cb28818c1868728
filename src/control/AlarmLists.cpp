// Applies the alarm-list settings to the sixteen panels' strips and lists.
#include "control/NPKaltoImpl.h"
#include "display/HSListBox.h"
#include "display/RealTimeListbox.h"

namespace npk {

void TNPKaltoPlugin::InitialiseListBoxs() {
  const TSharedSettings& s = Shared();
  // The line count comes from the page or a script: keep the strips to a sane height.
  const int height = static_cast<int>(std::clamp<int64_t>(14 * (int64_t{s.ListLines} + 1), 0, 14 * 1000));
  // A colour that does not convert stops the set-up before the first panel,
  // as every panel takes the same colours: all keep theirs.
  const auto back = ColourFromText(ColourFromHtml(s.ListBackColour));
  const auto text = ColourFromText(ColourFromHtml(s.ListTextColour));
  if (!back || !text) return;
  for (int i = 1; i <= kPanels; ++i) {
    for (THSListBox* list : {lstVisible[i], lstHidden[i]}) {
      list->SetColours(ToQColor(*back), ToQColor(*text));
      list->setFixedHeight(height);
    }
    panListBox[i]->setFixedHeight(height);
    lstVisible[i]->move(0, 0);
    // The strip is aligned to its panel's bottom, which sets its width.
    lstVisible[i]->resize(std::max(0, Display.EmbedWidth), height);
    panListBox[i]->setVisible(s.ListLines > 0);
  }
}

}  // namespace npk
