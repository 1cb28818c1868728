// What the panel tests read of a control: each camera panel's entry of the
// state dump, its state and picture count, the status bar's message, and
// waits on them with a deadline for a busy machine (several builds, the
// sanitizers), none a sleep.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "control/NPKaltoImpl.h"

namespace npktest {

using Params = std::vector<std::pair<std::string, std::string>>;

inline constexpr int kPanelWaitMs = 45000;

inline QJsonObject PanelDump(npk::TNPKaltoPlugin& c, int panel) {
  for (const QJsonValue& v : c.DumpState()["state"].toObject()["PanelSources"].toArray())
    if (v.toObject()["Panel"].toInt() == panel) return v.toObject();
  return {};
}

inline std::string State(npk::TNPKaltoPlugin& c, int panel) {
  return PanelDump(c, panel)["State"].toString().toStdString();
}

inline double Frames(npk::TNPKaltoPlugin& c, int panel) {
  return PanelDump(c, panel)["Frames"].toDouble();
}

inline std::string Message(npk::TNPKaltoPlugin& c) {
  return c.StatusBar1->Panels()[3].Text;
}

// The message and every camera panel's entry, for a failure's text.
inline std::string PanelsWhy(npk::TNPKaltoPlugin& c) {
  return "message: " + Message(c) + "\npanels: " +
         QJsonDocument(c.DumpState()["state"].toObject()["PanelSources"].toArray()).toJson().toStdString();
}

// Waits for `more` pictures in the panel beyond those it has shown so far.
inline bool MorePictures(npk::TNPKaltoPlugin& c, int panel, int more, int timeoutMs = kPanelWaitMs) {
  const double before = Frames(c, panel);
  return WaitFor([&] { return Frames(c, panel) >= before + more; }, timeoutMs);
}

}  // namespace npktest
