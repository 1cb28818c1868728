/*
 * Builds JSON objects from a snapshot of the wall and from the configuration joined with each
 * camera's status. Both functions only read their arguments and share the small converters for
 * text, rectangles and lists. Values pass through as given, except that an empty cell's stream and
 * state are overridden and camera URLs are redacted.
 */
#include "wall/WallJson.h"

#include <QJsonArray>

#include "wall/CameraUrl.h"

namespace npk {

namespace {

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// Position and size, not two corners.
QJsonArray RectJson(const QRect& r) {
  return {r.x(), r.y(), r.width(), r.height()};
}

QJsonArray TextsJson(const std::vector<std::string>& items) {
  QJsonArray out;
  for (const std::string& s : items) out.append(Text(s));
  return out;
}

}  // namespace

// Invalid gives an empty string, never null, so the result can go straight into the JSON.
const char* CameraStateName(TCameraState state) {
  switch (state) {
    case TCameraState::Off:
      return "off";
    case TCameraState::Waiting:
      return "waiting";
    case TCameraState::Playing:
      return "playing";
    case TCameraState::Invalid:
      break;
  }
  return "";
}

QJsonObject WallJson(const TWallSnapshot& wall) {
  QJsonArray screens;
  for (const TScreenSnapshot& s : wall.Screens) {
    QJsonArray cells;
    for (const TCellSnapshot& c : s.Cells) {
      // The camera's name decides whether a cell is empty: without one, the snapshot's Stream and
      // State are ignored, so stale values there do not show.
      cells.append(QJsonObject{
          {"cell", c.Cell},
          {"camera", Text(c.Camera)},
          {"stream", StreamChoiceName(c.Camera.empty() ? TStreamChoice::None : c.Stream)},
          {"state", c.Camera.empty() ? "empty" : CameraStateName(c.State)},
          {"frames", static_cast<qint64>(c.Frames)},
          {"rect", RectJson(c.Rect)},
      });
    }
    screens.append(QJsonObject{
        {"screen", s.Screen}, {"view", Text(s.View)}, {"geometry", RectJson(s.Geometry)}, {"cells", cells}});
  }
  // Null is put in first, so the "tour" key is present with or without a tour.
  QJsonObject out{{"screens", screens}, {"tour", QJsonValue::Null}};
  if (wall.Tour) out["tour"] = QJsonObject{{"name", Text(wall.Tour->Name)}, {"step", wall.Tour->Step}};
  return out;
}

QJsonObject CamerasJson(const std::string& file, const TWallConfig& config,
                        const std::map<std::string, TCameraStatus>& status) {
  QJsonArray cameras;
  for (const TCamera& c : config.Cameras) {
    const auto it = status.find(c.Name);
    // A camera missing from the map gets a default status: "off" with an empty reason.
    const TCameraStatus s = it == status.end() ? TCameraStatus{} : it->second;
    // User, Password and Onvif are not written. A new key that holds a URL needs RedactedUrl as
    // these two do.
    cameras.append(QJsonObject{
        {"name", Text(c.Name)},
        {"url", Text(RedactedUrl(c.Url))},
        {"main", Text(RedactedUrl(c.Main))},
        {"groups", TextsJson(c.Groups)},
        {"record", Text(c.Record)},
        {"state", CameraStateName(s.State)},
        {"reason", Text(s.Reason)},
    });
  }
  QJsonArray views;
  for (const TView& v : config.Views) {
    // Empty cells stay in the list as "", so an entry's index remains its cell's position.
    views.append(QJsonObject{{"name", Text(v.Name)},
                             {"layout", Text(v.Layout.Text())},
                             {"cells", TextsJson(v.Cells)},
                             {"group", Text(v.Group)},
                             {"screen", v.Screen}});
  }
  QJsonArray tours;
  for (const TTour& t : config.Tours) {
    QJsonArray steps;
    // A group step reads "group:NAME", which tells it from a view of the same name.
    for (const TTourStep& s : t.Steps) steps.append(Text(s.Text()));
    tours.append(QJsonObject{{"name", Text(t.Name)}, {"steps", steps}, {"seconds", t.Seconds}});
  }
  return {{"file", Text(file)},
          {"cameras", cameras},
          {"views", views},
          {"tours", tours},
          {"problems", TextsJson(config.Problems)}};
}

}  // namespace npk
