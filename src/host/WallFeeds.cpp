/*
 * Shares camera sources between the wall's cells: one feed for each camera and stream, however
 * many cells show it. A cell's change moves it from feed to feed; feeds nobody needs are dropped a
 * little later by a zero-length timer, so a camera moving between cells keeps its source. Starting
 * a feed may first need a password or an ONVIF answer, and the feed is held until that comes. One
 * watchdog timer checks the feeds for stalls, and recorders report through an event queue. Changes
 * end in RefreshCamera, which updates the docks and messages of the known windows.
 */
#include "host/WallFeeds.h"

#include <QUrl>
#include <algorithm>
#include <utility>

#include "host/WallCell.h"
#include "host/WallWindow.h"
#include "platform/Clock.h"
#include "platform/ThreadWakeUp.h"
#include "sources/RemuxRecorder.h"
#include "sources/SourceEvents.h"
#include "sources/SourceFactory.h"
#include "sources/SourceReaper.h"

namespace npk {

namespace {

// The newline keeps name and stream apart in the key. Both feeds_ and prestarted_ use it, and
// cellFeeds_ maps a cell to it.
std::string FeedKey(const std::string& camera, TStreamChoice stream) {
  return camera + '\n' + StreamChoiceName(stream);
}

// What the source opens differs: the feed starts again.
bool SameStreams(const TCamera& a, const TCamera& b) {
  // The recording setting is left out on purpose of this test: a change to it leaves the pictures
  // running and is handled by SyncRecordings.
  return a.Url == b.Url && a.Main == b.Main && a.User == b.User && a.Password == b.Password &&
         a.PasswordWithheld == b.PasswordWithheld && a.Onvif == b.Onvif;
}

bool IsRecordingEvent(TSourceEventKind kind) {
  return kind == TSourceEventKind::RecordingStarted || kind == TSourceEventKind::RecordingContinues ||
         kind == TSourceEventKind::RecordingEnded;
}

}  // namespace

TWallFeeds::TWallFeeds(TWallFeedSettings settings)
    : settings_(std::move(settings)),
      nextOwner_(kWallMessageOwners),
      recordingWake_(std::make_unique<TThreadWakeUp>([this] { DrainRecordingEvents(); })) {
  // The queue gets the wake-up's poster, so that a recorder's event leads to DrainRecordingEvents
  // instead of touching this object directly.
  recordingEvents_ = std::make_shared<TSourceEventQueue>(recordingWake_->Poster());
  watchdog_.setSingleShot(true);
  connect(&watchdog_, &QTimer::timeout, this, [this] { Watch(); });
  collect_.setSingleShot(true);
  // With interval 0 the collection runs once control is back in the event loop, after the calls
  // that asked for it.
  collect_.setInterval(0);
  connect(&collect_, &QTimer::timeout, this, [this] { Collect(); });
}

TWallFeeds::~TWallFeeds() {
  watchdog_.stop();
  collect_.stop();
  // Recordings end while the feeds still exist, because EndRecording looks up the sub-stream's
  // feed to take the recorder off it.
  for (auto& [name, entry] : cameras_) EndRecording(entry);
  // Each source is asked to stop; the reaper ends what still runs.
  feeds_.clear();
}

// ---- The cameras ----

TWallFeeds::TCameraEntry& TWallFeeds::EntryFor(const TCamera& camera) {
  auto [it, made] = cameras_.try_emplace(camera.Name);
  TCameraEntry& e = it->second;
  if (made) {
    e.camera = camera;
    e.owner = nextOwner_;
    // Two message numbers per camera: owner for its stream's trouble and owner + 1 for its
    // recording. If the first camera has N and N + 1, the second starts at N + 2.
    nextOwner_ += 2;
    return e;
  }
  const bool restart = !SameStreams(e.camera, camera);
  // Stored even when no restart is needed, as other settings, such as the recording's, may have
  // changed.
  e.camera = camera;
  if (!restart) return e;
  // Another URL or login in the file: what was asked or resolved for the old one goes.
  e.password.clear();
  // A declined login is forgotten too, so the new address or user may be asked about again.
  e.login = TLogin::None;
  e.resolved.clear();
  e.subSize = QSize();
  for (auto& [key, feed] : feeds_)
    if (feed->Camera() == camera.Name) StartFeed(*feed);
  return e;
}

// The camera must have an entry already, made by EntryFor; cameras_.at throws otherwise. A feed
// that exists is returned as it is, without a restart.
TCameraFeed& TWallFeeds::FeedFor(const std::string& camera, TStreamChoice stream) {
  const std::string key = FeedKey(camera, stream);
  if (auto it = feeds_.find(key); it != feeds_.end()) return *it->second;
  TCameraFeed& feed =
      *(feeds_[key] = std::make_unique<TCameraFeed>(static_cast<ICameraFeedOwner&>(*this), camera, stream));
  const TCameraEntry& e = cameras_.at(camera);
  // Set before the start, so that the recorder is in place when the stream's first data comes.
  if (e.recorder && stream == TStreamChoice::Sub) feed.SetRecorder(e.recorder);
  StartFeed(feed);
  return feed;
}

TSourceConfig TWallFeeds::ConfigFor(const std::string& url) const {
  TSourceConfig config;
  config.url = url;
  config.transport = settings_.transport;
  config.readTimeoutMs = settings_.stallTimeoutS * 1000;
  // A stall timeout of 30 gives 30000 ms for both reading and opening. With 0 the read timeout is
  // 0, but opening still gets 10000 ms.
  config.openTimeoutMs = settings_.stallTimeoutS > 0 ? settings_.stallTimeoutS * 1000 : 10000;
  config.live.StallTime = settings_.stallTimeS;
  config.live.StallTimeout = settings_.stallTimeoutS;
  // A JPEG camera is decoded at the scale that covers its cell, no larger.
  config.decodeScale = TDecodeScale::Fit;
  return config;
}

// Finds the address in order: the password if one must be asked for, then the URL from the file,
// then an address resolved earlier, then the ONVIF device. A step that has to wait holds the feed,
// and its answer calls this method again from the top.
void TWallFeeds::StartFeed(TCameraFeed& feed) {
  TCameraEntry& e = cameras_.at(feed.Camera());
  // After a declined login this is skipped and the camera is tried without its password. The same
  // goes when no AskPassword is set.
  if (e.camera.PasswordWithheld && e.password.empty() && e.login != TLogin::Declined && AskPassword) {
    const std::string user = e.camera.LoginUser();
    feed.Hold(user.empty() ? "its password is asked for" : "the password of " + user + " is asked for");
    Ask(e);
    return;
  }
  std::string url = e.camera.StreamUrl(feed.Stream(), e.password);
  if (url.empty()) {
    // The resolved address is stored as the device gave it and the login is added at each start,
    // so a later password needs no new question to the device.
    if (const auto it = e.resolved.find(feed.Stream()); it != e.resolved.end())
      url = e.camera.WithLogin(it->second, e.password);
  }
  if (url.empty() && !e.camera.Onvif.empty()) return Resolve(feed, e);
  if (url.empty()) return feed.Hold("no url in the cameras file");
  feed.Start(ConfigFor(url));
}

void TWallFeeds::Resolve(TCameraFeed& feed, TCameraEntry& entry) {
  if (!ResolveUrl) return feed.Hold("its ONVIF device is not asked for its streams");
  feed.Hold("its streams are asked of its ONVIF device");
  // The answer may come after this object, the entry or the feed is gone. So the callback holds
  // names and a guarded pointer, not references, and looks both up again.
  QPointer<TWallFeeds> self(this);
  const std::string camera = entry.camera.Name;
  const TStreamChoice stream = feed.Stream();
  ResolveUrl(entry.camera, stream,
             [self, camera, stream](const std::string& url, const std::string& problem) {
               if (!self) return;
               const auto e = self->cameras_.find(camera);
               const auto f = self->feeds_.find(FeedKey(camera, stream));
               if (e == self->cameras_.end() || f == self->feeds_.end()) return;
               if (url.empty())
                 return f->second->Hold(problem.empty() ? "its ONVIF device gave no stream" : problem);
               // Stored first, since StartFeed then finds the address here and does not ask the
               // device again.
               e->second.resolved[stream] = url;
               self->StartFeed(*f->second);
             });
}

// ---- The cells ----

std::string TWallFeeds::DetachCell(const TWallCell& cell) {
  // Gives back the name of the camera the cell was showing, or an empty string, so that the caller
  // can refresh that camera once the cell has left it.
  const auto it = cellFeeds_.find(&cell);
  if (it == cellFeeds_.end()) return {};
  std::string camera;
  if (const auto f = feeds_.find(it->second); f != feeds_.end()) {
    camera = f->second->Camera();
    f->second->Detach(const_cast<TWallCell&>(cell));
  }
  cellFeeds_.erase(it);
  // Let go later: the same call may show the camera in another cell.
  ScheduleCollect();
  return camera;
}

// Windows become known through their cells. A new one has missed earlier states, so every camera
// is refreshed for it once.
void TWallFeeds::NoteWindow(const TWallCell& cell) {
  auto* window = qobject_cast<TWallWindow*>(cell.window());
  if (!window) return;
  std::erase_if(windows_, [](const QPointer<TWallWindow>& w) { return w.isNull(); });
  if (std::find(windows_.begin(), windows_.end(), window) != windows_.end()) return;
  windows_.emplace_back(window);
  RefreshAll();
}

void TWallFeeds::CellChanged(TWallCell& cell, const TCamera* camera, TStreamChoice stream) {
  // Tells whether SetSubStreamSize below led to another CellChanged. If this call took 7 and a
  // nested one took 8, changes_ no longer equals 7 and this call stops, because the newer choice
  // stands.
  const uint64_t change = ++changes_;
  NoteWindow(cell);
  // Detached before anything else, so a cell belongs to at most one feed, also when the new choice
  // is no camera.
  const std::string before = DetachCell(cell);
  if (!camera || stream == TStreamChoice::None) {
    cell.CaptionBar()->SetMark("");
    RefreshCamera(before);
    return;
  }
  TCameraEntry& e = EntryFor(*camera);
  // The camera that left may no longer be shown in this window, and its message must then go.
  if (before != camera->Name) RefreshCamera(before);
  // The sub-stream's size is known: the cell may want the main stream, and
  // then says so again before any source is asked for.
  if (cell.SubStreamSize().isEmpty() && !e.subSize.isEmpty()) {
    cell.SetSubStreamSize(e.subSize);
    if (changes_ != change) return;
  }
  TCameraFeed& feed = FeedFor(camera->Name, stream);
  // Noted before Attach, so that a call back into this object from there already finds the cell.
  cellFeeds_[&cell] = FeedKey(camera->Name, stream);
  feed.Attach(cell);
  RefreshCamera(camera->Name);
  Watch();
}

void TWallFeeds::CellResized(TWallCell& cell, QSize) {
  const auto it = cellFeeds_.find(&cell);
  if (it == cellFeeds_.end()) return;
  if (const auto f = feeds_.find(it->second); f != feeds_.end()) f->second->CellResized();
}

void TWallFeeds::CellGone(TWallCell& cell) {
  // Its window is going: nothing of it is touched from here on.
  DetachCell(cell);
}

void TWallFeeds::Prestart(const std::vector<const TCamera*>& cameras) {
  // Each call replaces the earlier list. A feed kept only by the old list goes at the next
  // collection, and an empty list keeps none.
  prestarted_.clear();
  for (const TCamera* camera : cameras) {
    if (!camera) continue;
    EntryFor(*camera);
    prestarted_.insert(FeedKey(camera->Name, TStreamChoice::Sub));
    // Called for its effect: the feed is made and started without a cell, and its key in
    // prestarted_ protects it from Collect.
    FeedFor(camera->Name, TStreamChoice::Sub);
  }
  ScheduleCollect();
  Watch();
}

void TWallFeeds::ScheduleCollect() {
  // Starting a timer that is already running only restarts it, so many requests in one go end in a
  // single collection.
  collect_.start();
}

void TWallFeeds::Collect() {
  for (auto it = feeds_.begin(); it != feeds_.end();) {
    const TCameraFeed& feed = *it->second;
    const auto e = cameras_.find(feed.Camera());
    // A recorder that is still attached but has stopped recording does not count, so it cannot
    // keep a source open by itself.
    const bool recorded =
        feed.Records() && e != cameras_.end() && e->second.recorder && e->second.recorder->Recording();
    if (feed.HasCells() || prestarted_.count(it->first) || recorded)
      ++it;
    else
      it = feeds_.erase(it);  // asks its source to stop
  }
  // A camera that lost a feed has its state and message worked out again from the feeds that
  // remain.
  RefreshAll();
  Watch();
}

void TWallFeeds::CamerasLoaded(const TWallConfig& config) {
  // Entries come first: SyncRecordings reads them with at(), which throws for a name without one.
  for (const TCamera& c : config.Cameras) EntryFor(c);
  SyncRecordings(config);
  ScheduleCollect();
}

// ---- What the feeds say ----

void TWallFeeds::FeedChanged(TCameraFeed& feed) {
  RefreshCamera(feed.Camera());
  // A feed may report a change while Watch is checking it; the flag stops Watch from being entered
  // again in the middle of its own loop.
  if (!watching_) Watch();
}

void TWallFeeds::FeedSized(TCameraFeed& feed) {
  // The main stream's size is not what cells choose by, so it is not passed on.
  if (feed.Stream() != TStreamChoice::Sub) return;
  TCameraEntry& e = cameras_.at(feed.Camera());
  e.subSize = feed.StreamSize();
  // Each cell of the camera chooses its stream again (it may be told
  // another one here, and move to it).
  std::vector<TWallCell*> cells;
  for (const auto& [cell, key] : cellFeeds_)
    if (const auto f = feeds_.find(key); f != feeds_.end() && f->second->Camera() == feed.Camera())
      cells.push_back(const_cast<TWallCell*>(cell));
  // The list is a copy because a cell's answer may change cellFeeds_. Each pointer is looked up
  // there before use, since an earlier cell's answer may have removed a later one.
  for (TWallCell* cell : cells)
    if (cellFeeds_.count(cell)) cell->SetSubStreamSize(e.subSize);
}

void TWallFeeds::FeedFailed(TCameraFeed& feed, const TSourceFailure& failure) {
  TCameraEntry& e = cameras_.at(feed.Camera());
  // A password the login was given and the camera refused: asked again.
  if (failure.status != 401 || !e.camera.PasswordWithheld || e.password.empty()) return;
  // With the password empty again, StartFeed holds the camera's feeds and asks. Two feeds lead to
  // one question, because Ask ignores a camera already being asked about.
  e.password.clear();
  for (auto& [key, f] : feeds_)
    if (f->Camera() == feed.Camera()) StartFeed(*f);
}

void TWallFeeds::FeedRecordingMessage(TCameraFeed& feed, const std::string& text) {
  cameras_.at(feed.Camera()).recordingMessage = text;
  RefreshCamera(feed.Camera());
}

// Checks each feed now and sets the timer for the earliest moment one is due again. It can be
// called at any time, as the pending timer is stopped first.
void TWallFeeds::Watch() {
  watching_ = true;
  watchdog_.stop();
  const int64_t now = TickCountMs();
  int64_t nextMs = -1;
  std::set<std::string> changed;
  for (auto& [key, feed] : feeds_) {
    const bool wasMarked = feed->Watch().Marked();
    const int64_t ms = feed->Check(now, settings_.stallTimeS);
    if (feed->Watch().Marked() != wasMarked) changed.insert(feed->Camera());
    // A negative answer means that the feed needs no check. From 400, -1 and 250 the result is
    // 250, and the timer is set to 251 ms.
    if (ms >= 0 && (nextMs < 0 || ms < nextMs)) nextMs = ms;
  }
  watching_ = false;
  // Refreshed after the loop, once per camera, even when both of its feeds changed their mark.
  for (const std::string& camera : changed) RefreshCamera(camera);
  // The extra millisecond puts the next check past the due time. The cap of one day keeps the
  // value within an int, and with no feed due the timer stays off.
  if (nextMs >= 0) watchdog_.start(static_cast<int>(std::min<int64_t>(nextMs + 1, 24LL * 3600 * 1000)));
}

// ---- States and messages ----

TCameraState TWallFeeds::CellState(const TWallCell& cell) const {
  const auto it = cellFeeds_.find(&cell);
  if (it == cellFeeds_.end()) return TCameraState::Off;
  const auto f = feeds_.find(it->second);
  return f == feeds_.end() ? TCameraState::Off : f->second->CameraState();
}

TCameraStatus TWallFeeds::CameraStatus(const std::string& camera) const {
  TCameraStatus status;
  for (const auto& [key, feed] : feeds_) {
    if (feed->Camera() != camera) continue;
    const TCameraState state = feed->CameraState();
    // One playing stream is enough for the camera to count as playing, whatever its other stream
    // does.
    if (state == TCameraState::Playing) return {TCameraState::Playing, {}};
    // The first waiting feed with a reason is kept; a reason still empty may be filled by the next
    // feed.
    if (state == TCameraState::Waiting && (status.State != TCameraState::Waiting || status.Reason.empty())) {
      status.State = TCameraState::Waiting;
      status.Reason = feed->WhyWaiting();
    }
  }
  return status;
}

std::string TWallFeeds::MessageOf(const std::string& camera) const {
  // The sub-stream's trouble is told before the main stream's, and one message is given at most. A
  // held feed says what it waits for; otherwise a feed without a reason is passed over.
  for (const TStreamChoice stream : {TStreamChoice::Sub, TStreamChoice::Main}) {
    const auto f = feeds_.find(FeedKey(camera, stream));
    if (f == feeds_.end()) continue;
    const TCameraFeed& feed = *f->second;
    if (feed.State() == TFeedState::Held) return camera + ": " + feed.WhyWaiting();
    const std::string& reason = feed.Watch().Reason();
    if (reason.empty()) continue;
    const std::string named = camera + ": " + ReasonMessage(reason);
    // A stopped feed gets the bare reason, while one that will try again has its retry delay in
    // the text.
    return feed.State() == TFeedState::Stopped ? named : ReconnectText(feed.RetryDelayMs(), named);
  }
  return {};
}

void TWallFeeds::RefreshCamera(const std::string& camera) {
  const auto it = cameras_.find(camera);
  if (camera.empty() || it == cameras_.end()) return;
  const TCameraEntry& e = it->second;
  const TCameraStatus status = CameraStatus(camera);
  const std::string message = MessageOf(camera);
  // The windows with a cell on this camera. Other windows are given an empty text for its trouble
  // but still get its state in their dock.
  std::set<const QWidget*> showing;
  for (const auto& [cell, key] : cellFeeds_)
    if (const auto f = feeds_.find(key); f != feeds_.end() && f->second->Camera() == camera)
      showing.insert(cell->window());
  for (const QPointer<TWallWindow>& w : windows_) {
    if (!w) continue;
    w->Dock()->SetState(camera, status.State, status.Reason);
    // A camera's trouble where it is shown; its recording's on every window.
    w->SetOwnedMessage(e.owner, showing.count(w.data()) ? message : std::string());
    w->SetOwnedMessage(e.owner + 1, e.recordingMessage, RecordingMessageKind(e.recordingMessage));
  }
}

void TWallFeeds::RefreshAll() {
  for (const auto& [name, entry] : cameras_) RefreshCamera(name);
}

// ---- Feeds and their numbers ----

const TCameraFeed* TWallFeeds::Feed(const std::string& camera, TStreamChoice stream) const {
  const auto f = feeds_.find(FeedKey(camera, stream));
  return f == feeds_.end() ? nullptr : f->second.get();
}

std::vector<const TCameraFeed*> TWallFeeds::Feeds() const {
  std::vector<const TCameraFeed*> out;
  for (const auto& [key, feed] : feeds_) out.push_back(feed.get());
  return out;
}

std::shared_ptr<const TRemuxRecorder> TWallFeeds::Recorder(const std::string& camera) const {
  const auto it = cameras_.find(camera);
  return it == cameras_.end() ? nullptr : it->second.recorder;
}

int TWallFeeds::MessageOwner(const std::string& camera) const {
  const auto it = cameras_.find(camera);
  return it == cameras_.end() ? -1 : it->second.owner;
}

// ---- The login ----

void TWallFeeds::Ask(TCameraEntry& entry) {
  // Both streams of a camera may want the password at once; the second request joins the first.
  if (entry.login == TLogin::Asking) return;
  entry.login = TLogin::Asking;
  asks_.push_back(entry.camera.Name);
  AskNext();
}

void TWallFeeds::AskNext() {
  // One question is open at a time; the other cameras wait in asks_ in the order they came.
  if (asking_ || asks_.empty()) return;
  const std::string camera = asks_.front();
  asks_.pop_front();
  const auto it = cameras_.find(camera);
  if (it == cameras_.end()) return AskNext();
  // Set before AskPassword is called, because an answer given within that call clears it again in
  // Answered.
  asking_ = true;
  // Near a cell that shows it, else wherever the system puts a dialog.
  QWidget* near = nullptr;
  for (const auto& [cell, key] : cellFeeds_)
    if (const auto f = feeds_.find(key); f != feeds_.end() && f->second->Camera() == camera)
      near = cell->window();
  QPointer<TWallFeeds> self(this);
  AskPassword(camera, it->second.camera.LoginUser(), near,
              [self, camera](std::optional<std::string> password) {
                if (self) self->Answered(camera, password);
              });
}

void TWallFeeds::Answered(const std::string& camera, const std::optional<std::string>& password) {
  asking_ = false;
  const auto it = cameras_.find(camera);
  if (it != cameras_.end()) {
    TCameraEntry& e = it->second;
    // Cancelled: the camera runs without, and is not asked again this run.
    e.login = password ? TLogin::None : TLogin::Declined;
    e.password = password.value_or("");
    // Each feed of the camera starts over, whichever one caused the question. After a cancel, the
    // Declined mark keeps StartFeed from asking again.
    for (auto& [key, feed] : feeds_)
      if (feed->Camera() == camera) StartFeed(*feed);
  }
  // The next camera's login after this answer's own call has returned.
  QTimer::singleShot(0, this, [this] { AskNext(); });
}

// ---- Recordings ----

void TWallFeeds::SyncRecordings(const TWallConfig& config) {
  std::set<std::string> named;
  for (const TCamera& c : config.Cameras) {
    named.insert(c.Name);
    TCameraEntry& e = cameras_.at(c.Name);
    // The key joins what a recording depends on: address, record setting and folder. It is empty
    // when the camera is not to be recorded.
    const std::string key = c.Record.empty() || settings_.recordingFolder.empty()
                                ? std::string()
                                : c.Url + '\n' + c.Record + '\n' + settings_.recordingFolder;
    // An unchanged key leaves a running recording alone when the file is read again. It also means
    // that one refused or already ended is not tried again until one of these settings changes.
    if (key == e.recordingKey) continue;
    EndRecording(e);
    e.recordingKey = key;
    if (!key.empty()) BeginRecording(e);
  }
  // Cameras no longer in the file keep their entry but not their recording. The cleared key lets a
  // camera that comes back be recorded again.
  for (auto& [name, e] : cameras_)
    if (!named.count(name)) {
      EndRecording(e);
      e.recordingKey.clear();
    }
}

void TWallFeeds::BeginRecording(TCameraEntry& e) {
  const TCamera& c = e.camera;
  // Said once for these settings; the pictures go on.
  if (const auto why = RtspRecordingRefusal(c.Record)) {
    e.recordingMessage = *why + " (" + c.Name + ")";
    return RefreshCamera(c.Name);
  }
  // A server-push camera has no packets to remux (an ONVIF camera's streams
  // are RTSP once its device has named them).
  if (!c.Url.empty() && SourceKindOf(c.Url) != TSourceKind::Rtsp) {
    e.recordingMessage =
        "Download terminated: " + c.Name + " is a server-push camera; the wall records RTSP cameras only";
    return RefreshCamera(c.Name);
  }
  const std::string name = RecordingNameAt(c.Record, LocalNow());
  // Two cameras into one file would each replace the other's.
  for (const auto& [other, o] : cameras_)
    if (other != c.Name && o.recorder && o.recorder->Recording() && o.recordingName == name) {
      e.recordingMessage = "Download terminated: " + name + " is recorded by " + other;
      return RefreshCamera(c.Name);
    }
  TRecordingSettings s = settings_.recording;
  s.DownloadFilename = name;
  s.RecordingFolder = settings_.recordingFolder;  // the file straight in it
  TRemuxOptions o;
  o.segmentMinutes = settings_.segmentMinutes;
  o.address = QUrl(QString::fromStdString(c.Url)).host().toStdString();
  // The tag comes back in the recorder's events, and DrainRecordingEvents finds the camera by it.
  o.tag = e.owner;
  e.recordingName = name;
  // The recorder shares ownership of the queue, so the queue stays alive while a recorder is still
  // being stopped on the reaper's thread.
  e.recorder = std::make_shared<TRemuxRecorder>(std::move(s), std::move(o), recordingEvents_);
  // Beside the camera's shared source: the cells' sub-stream, started for
  // the recording when no cell shows it.
  FeedFor(c.Name, TStreamChoice::Sub).SetRecorder(e.recorder);
}

void TWallFeeds::EndRecording(TCameraEntry& e) {
  if (!e.recorder) return;
  // Detached first: the source feeds it no more; then the part closes
  // cleanly on the reaper's thread (a slow disk holds nobody here).
  if (const auto f = feeds_.find(FeedKey(e.camera.Name, TStreamChoice::Sub)); f != feeds_.end())
    f->second->SetRecorder(nullptr);
  e.recorder->RequestStop();
  // The job takes over this entry's pointer, so the recorder lives until Stop has returned there,
  // even if the camera gets a new recorder meanwhile.
  Reap([recorder = std::move(e.recorder)] { recorder->Stop(); });
  e.recorder.reset();
  e.recordingName.clear();
  // The feed may have been kept for the recording alone, so it is looked at again.
  ScheduleCollect();
}

void TWallFeeds::DrainRecordingEvents() {
  std::set<std::string> changed;
  // Events are taken in order, so of several for one camera the last text stays, and that camera
  // is refreshed once.
  for (const TSourceEvent& event : recordingEvents_->TakeAll()) {
    if (!IsRecordingEvent(event.kind)) continue;
    for (auto& [name, e] : cameras_)
      if (e.owner == event.tag) {
        e.recordingMessage = event.text;
        changed.insert(name);
      }
  }
  for (const std::string& camera : changed) RefreshCamera(camera);
  // A recording a guard ended keeps its camera's source no longer.
  ScheduleCollect();
}

}  // namespace npk
