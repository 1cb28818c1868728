// The viewer control: its form with every component, the per-panel arrays,
// the receive buffer and the state record that every subsystem reads and
// writes. Member functions live in the folder of their subsystem.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/ClassFactory.h"
#include "control/NPKalto_TLB.h"
#include "control/PanelSources.h"
#include "display/Components.h"
#include "display/Interaction.h"
#include "display/StatusMessages.h"
#include "net/ServerPushConnection.h"
#include "net/StreamUrl.h"
#include "net/UrlModel.h"
#include "pipeline/FramePath.h"
#include "platform/EventTimer.h"
#include "platform/PropertyBag.h"
#include "platform/TWSocket.h"
#include "platform/ThreadWakeUp.h"
#include "platform/WakeUp.h"
#include "recording/Recorder.h"
#include "sources/PanelWatch.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace npk {

class TJPEGFileDecompressor;
class THSListBox;

// Settings shared by every control of the process.
struct TSharedSettings {
  int32_t ListLines = 0;
  int32_t ListMax = 0;
  int32_t ListMaxLineJump = 200;
  std::string ListBackColour = "#FFFFFF";
  std::string ListTextColour = "#000000";
  bool ListShowLines = false;
  bool ListForward = true;
};
TSharedSettings& Shared();

inline constexpr int kPanels = 16;
static_assert(kPanels == kSourcePanels, "the panels the sources fill are the control's");

// Reference arrays indexed 1..16; entry 0 is unused.
template <typename T>
using PanelArray = std::array<T*, kPanels + 1>;

// The display options of the settings, and the container's panel area.
struct TDisplayOptions {
  bool MenuDisp = true, ShowStats = false, TopLine = true, StatLine = true, SplitH = false, DebugMode = false,
       BwTest = false, VmdActive = false;
  int32_t EmbedWidth = 0, EmbedHeight = 0;
  // The container's panel area once it has resized the control after the
  // load (IPanelArea); a reload keeps it instead of the page's start size.
  bool ContainerAreaSet = false;
  int32_t ContainerWidth = 0, ContainerHeight = 0;
};

// The settings the comment's date and time are read with.
struct TMetadataSettings {
  std::string UtcOffsetSetting, LocaleSetting;
};

// The panels' layout, and their state: each panel's liveness (its last
// picture, its frozen mark, its camera's reason), whatever fills it.
struct TLayoutState {
  std::array<int32_t, 5> CellWidth{}, CellHeight{};
  bool ClearOnLayout = false;
  std::array<std::string, kPanels + 1> PanelTitle{};
  std::array<TPanelWatch, kPanels + 1> Watch{};
};

// What the status bar's figures are counted from.
struct TStatistics {
  bool Running = false;
  int64_t StatTick = 0, StatRecvCount = 0, StartTick = 0;
  int32_t StatFrames = 0;
};

// The automation's state: restarts PARAM asked for or holds, the turn, the events' sink.
struct TAutomationState {
  bool RestartPending = false, HoldRestarts = false;
  int32_t FlipSetting = 0;
  std::shared_ptr<INPKaltoPluginEvents> EventSink;
};

class TNPKaltoPlugin final : public TWinControl,
                             public IPersistPropertyBag,
                             public IUnknown,
                             public INPKaltoPlugin,
                             public IConnectionPointContainer,
                             public IConnectionPoint,
                             public IStateDump,
                             public IPanelArea,
                             public IReasonEcho,
                             public IRecordingFolder,
                             private IConnectionSink,
                             public IFramePathSink,
                             public IPanelTargets {
  Q_OBJECT
 public:
  explicit TNPKaltoPlugin(QWidget* parent = nullptr);
  ~TNPKaltoPlugin() override;

  HRESULT QueryInterface(const IID& iid, void** object) override;

  // IDispatch
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, const TTypeInfo** info) override;
  HRESULT GetIDsOfNames(std::string_view name, int32_t* dispId) override;
  HRESULT Invoke(int32_t dispId, TInvokeKind kind, std::vector<TVariant>& args, TVariant* result) override;

  // INPKaltoPlugin: the form's properties, URL, PARAM and the version texts
  HRESULT get_AutoScroll(VARIANT_BOOL* Value) override;
  HRESULT set_AutoScroll(VARIANT_BOOL Value) override;
  HRESULT get_AxBorderStyle(TxActiveFormBorderStyle* Value) override;
  HRESULT set_AxBorderStyle(TxActiveFormBorderStyle Value) override;
  HRESULT get_Caption(WideString* Value) override;
  HRESULT set_Caption(WideString Value) override;
  HRESULT get_Color(OLE_COLOR* Value) override;
  HRESULT set_Color(OLE_COLOR Value) override;
  HRESULT get_Font(IFontDisp** Value) override;
  HRESULT set_Font(IFontDisp* Value) override;
  HRESULT get_KeyPreview(VARIANT_BOOL* Value) override;
  HRESULT set_KeyPreview(VARIANT_BOOL Value) override;
  HRESULT get_PixelsPerInch(int32_t* Value) override;
  HRESULT set_PixelsPerInch(int32_t Value) override;
  HRESULT get_PrintScale(TxPrintScale* Value) override;
  HRESULT set_PrintScale(TxPrintScale Value) override;
  HRESULT get_Scaled(VARIANT_BOOL* Value) override;
  HRESULT set_Scaled(VARIANT_BOOL Value) override;
  HRESULT get_Active(VARIANT_BOOL* Value) override;
  HRESULT get_DropTarget(VARIANT_BOOL* Value) override;
  HRESULT set_DropTarget(VARIANT_BOOL Value) override;
  HRESULT get_HelpFile(WideString* Value) override;
  HRESULT set_HelpFile(WideString Value) override;
  HRESULT get_WindowState(TxWindowState* Value) override;
  HRESULT set_WindowState(TxWindowState Value) override;
  HRESULT get_Visible(VARIANT_BOOL* Value) override;
  HRESULT set_Visible(VARIANT_BOOL Value) override;
  HRESULT get_Enabled(VARIANT_BOOL* Value) override;
  HRESULT set_Enabled(VARIANT_BOOL Value) override;
  HRESULT get_Cursor(int16_t* Value) override;
  HRESULT set_Cursor(int16_t Value) override;
  HRESULT get_URL(WideString* Value) override;
  HRESULT set_URL(WideString Value) override;
  HRESULT PARAM(WideString* Name, WideString* Value) override;
  HRESULT get_Version(WideString* Value) override;
  HRESULT get_ReleaseDate(WideString* Value) override;

  // IConnectionPointContainer, IConnectionPoint (the events' one connection)
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;
  HRESULT Advise(std::shared_ptr<INPKaltoPluginEvents> sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;

  // IStateDump
  HRESULT WriteState(QJsonObject* state) override;

  // IPanelArea
  HRESULT SetPanelArea(int32_t width, int32_t height) override;

  // IReasonEcho
  HRESULT SetReasonEcho(std::function<void(const std::string&)> echo) override;
  // IRecordingFolder
  HRESULT SetRecordingFolder(const std::string& folder) override;

  // IPersistPropertyBag
  HRESULT GetClassID(CLSID* classId) override;
  HRESULT InitNew() override;
  HRESULT Load(PropertyBagRef bag, ErrorLogRef errorLog) override;
  HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAllProperties) override;

  // Life cycle and settings
  void LoadPlugin();
  void Getini();
  void Getargs();
  // Sets MaxPixels and the decoder's limit from a "maxpixels" value; a bad
  // value (see MaxPixelsValue) changes nothing and returns false.
  bool ApplyMaxPixels(std::string_view value);
  void Fillarrays();
  void FormCreate(QObject* sender);
  void FormDestroy(QObject* sender);
  void Initialize();
  void EventSinkChanged(std::shared_ptr<INPKaltoPluginEvents> sink);
  void Dbug(const std::string& message);  // throws std::runtime_error when the line cannot be written
  // Dbug where work must go on when the log cannot be written: that failure
  // is shown in the status bar instead (once, until a line is written again).
  bool TryDbug(const std::string& message) noexcept;
  // A failure caught where it happened: "<where> failed: <what>" to the log in
  // debug mode and, when userText is not empty, userText in the status bar.
  void ReportFailure(const std::string& where, const std::string& what, const std::string& userText) noexcept;

  // Panel layout
  void FormResize(QObject* sender);
  void Singlepanel();
  void Showpanels(int count);
  void LoadPlaceholderPicture();
  // Debug mode before the first Start: Panel1 alone over the panel area (or,
  // without one, the control's own), so that its debug controls are seen.
  void ShowDebugLayout();
  // The about box whole: inside Panel1 where it fits there, else on the form.
  void ShowAboutpanel();
  void HideAboutpanel();

  // Stream URL model
  void CheckURL();
  void CheckforPort();
  void ChangeURLcam(const std::string& value);
  void ChangeURLRes(const std::string& value);
  void GetURLRes(std::string& result);
  void RestartURL();

  // Live connection (Connection does the work)
  void StartLivin();
  void AbortLivin();
  void LivesocketSessionConnected(TWSocket& sender, uint16_t error);
  void LivesocketDataAvailable(TWSocket& sender, uint16_t error);
  void LivesocketChangeState(TWSocket& sender, TSocketState oldState, TSocketState newState);
  void ProctimerTimer();
  // The one place the frame loop is asked for: once on the next pass of the
  // event loop, however often it is asked before then.
  void ScheduleFrameLoop();
  // The login panel (the connection asks for it through CredentialsNeeded).
  void ShowAuthPanel();
  void BindAuthPanel();
  void AuthOKClick();
  void AuthCancelClick();
  // The connection has ended (SocketClosed, nothing left to cut): the stop
  // routine, then the next attempt at once or after the policy's wait.
  void RestartAfterClose();
  // After a change of stalltime or stalltimeout.
  void WatchdogSettingsChanged();
  // Settings stalltime, stalltimeout, buffersize from text; false, and nothing
  // changed, for a value out of range (SettingRules).
  bool SetStallTime(std::string_view value);
  bool SetStallTimeout(std::string_view value);
  bool SetBufferSize(std::string_view value);

  // Frame pipeline
  void Mainloop();
  // Frames cut and still with the decode workers, their pictures not yet shown.
  bool DecodesInFlight() const;
  void StopLivin(TConnectionEnd end = TConnectionEnd::ByUser);
  int32_t Hextoint(const std::string& text);
  void JPEGFileDecompressor1Warning(const std::string& message);
  // Setting decodescale from text ("full" or "fit", any case); false, and
  // nothing changed, for any other text.
  bool SetDecodeScale(std::string_view text);

  // Status bar
  void DisplayStats();
  // The control's own message (kStatusOwnerControl).
  void StatMsg(const std::string& text);
  // The message of owner (display/StatusMessages.h); empty takes it back. The
  // message panel shows the newest standing, its tooltip all of them.
  void SetMessage(int owner, const std::string& text, TMessageKind kind = TMessageKind::Problem);
  const TStatusMessages& Messages() const { return messages_; }
  // A new reason for the container's echo (IReasonEcho), once per reason.
  void EchoReason(const std::string& text);
  // The message panel's whole text to the clipboard (a long reason, a fingerprint).
  void CopyMessage1Click(QObject* Sender);
  void SetStatusWidths();
  int StatsPanelWidth() const;

  // Alarm lists
  void InitialiseListBoxs();

  // Menu, mouse, about box and debug controls
  void Image1MouseDown(QObject* Sender, TxMouseButton Button, TShiftState Shift, int X, int Y);
  void Image1MouseUp(QObject* Sender, TxMouseButton Button, TShiftState Shift, int X, int Y);
  void N11Click(QObject* Sender);
  void HIRes1Click(QObject* Sender);
  void MEDRes1Click(QObject* Sender);
  void LOWRes1Click(QObject* Sender);
  void Colour1Click(QObject* Sender);
  void Monochrome1Click(QObject* Sender);
  void STOP1Click(QObject* Sender);
  // After STOP: the restart that H, M and L make, at the same resolution.
  void Start1Click(QObject* Sender);
  // Any restart ends the user's stop: Start leaves the menu, its hint the bar.
  void EndUserStop();
  void About1Click(QObject* Sender);
  void Button3Click(QObject* Sender);
  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Companel1Click(QObject* Sender);
  // Keys of the focused control (digits, H/M/L, Space, Esc); whether the key was one.
  bool FormKeyAction(char key);
  // Double-click: panel n alone over the whole panel area, or back to the grid.
  void TogglePanelEnlarged(int n);
  int EnlargedPanel() const;

  // Recording: entry points of the recorder (src/recording/Recorder.h).
  void InitialiseDownloadFile();
  void CheckDownloadFilename();
  void OpenDownloadFile();
  // A recording that the stream's end closes, rather than the user, turns a
  // file of one picture into a ".jpg".
  void CloseAllDownloadFiles(TConnectionEnd end = TConnectionEnd::ByUser);
  // The commands "filename" and "directory": a new recording.
  void BeginRecording();
  // A control whose URL is a camera records through its panel's recording
  // (PanelSources); one of the server-push stream still open ends.
  void CameraRecording();
  // For RestartAfterClose: how the connection that has just closed ended.
  TConnectionEnd HowConnectionEnded();
  // After each recorded frame: "Saving to: PATH", or the note about the file
  // being recorded ("Recording continues in PATH", ...).
  std::string RecordingStatusText() const;
  bool CheckDiskSpace();
  // frame: the frame's bytes, start-of-image through end-of-image marker.
  void RecordFrame(std::span<const uint8_t> frame, const std::string& caption);
  // The process's AVI writer has a file open for this control.
  bool AviOpenHere() const;

  // Support: the state record and every component, for scripts and tests.
  QJsonObject DumpState() const;

  // ---- Components (design names) ----
  PanelArray<TPanel> Panel{};
  PanelArray<TImage> Image{};
  PanelArray<TPanel> Companel{};
  PanelArray<QLabel> Comlabel{};
  PanelArray<THSListBox> lstVisible{};
  PanelArray<THSListBox> lstHidden{};
  PanelArray<TPanel> panListBox{};
  TImage* Tempimage = nullptr;
  TPanel* Aboutpanel = nullptr;
  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
  QPushButton* Button3 = nullptr;
  TPanel* Authpanel = nullptr;
  QLineEdit *UserIDedit = nullptr, *Passwordedit = nullptr;
  QPushButton *AuthOK = nullptr, *AuthCancel = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  PanelArray<QAction> CameraItem{};  // N11 ... N161 of the "Change Camera" submenu
  QAction *HIRes1 = nullptr, *MEDRes1 = nullptr, *LOWRes1 = nullptr, *Colour1 = nullptr,
          *Monochrome1 = nullptr, *STOP1 = nullptr, *Start1 = nullptr, *About1 = nullptr;
  QAction* CopyMessage1 = nullptr;  // the status bar's own menu
  TJPEGFileDecompressor* JPEGFileDecompressor1 = nullptr;  // the frame path's decoder

  // ---- State record ----
  TDisplayOptions Display;
  TMetadataSettings Metadata;
  // Settings: recording
  TRecordingSettings RecordingSettings;
  // The container's command line's recording folder (IRecordingFolder); empty: the settings file's.
  std::string HostRecordingFolder;
  // Settings: the diagnostic log's path
  std::string LogFile;
  // Settings: the watchdog, the receive buffer's size, the certificate pin
  TLiveSettings Live;
  // Stream URL
  TStreamUrl Url;
  // The server-push connection: socket, receive buffer, staying live, and
  // its state (Connection.State, Connection.Staying).
  TServerPushConnection Connection{Url, Live, *this};
  // Frame pipeline: the comment, counts, camera, turn, decode scale, pixel
  // limit ("maxpixels", applied by ApplyMaxPixels) and the pass budget
  TFramePathState FramePath;
  TLayoutState Layout;
  TStatistics Statistics;
  // The panels' cameras of their own (settings) and their sources
  // (PanelSources.cpp); created with the form, stopped and joined first at
  // destruction.
  TCameraSettings Cameras;
  std::unique_ptr<TPanelSources> Sources;
  // The panels the layout shows: the stream's cameras, or up to the highest
  // panel with a camera of its own.
  int PanelsInUse() const;
  // After PARAM or a page changed cameraN or cameraNmain: the layout, and
  // that panel's source alone restarted.
  void PanelCameraChanged(int panel);
  // Recording: the recorder owns its state; Recording reaches it.
 private:
  // The control's side of the recorder: its messages go to the status bar.
  class TRecorderLink final : public IRecorderSink {
   public:
    explicit TRecorderLink(TNPKaltoPlugin& control) : control_(control) {}
    void RecorderMessage(const std::string& text) override;
    void RecorderFailure(const std::string& where, const std::string& what,
                         const std::string& userText) noexcept override;

   private:
    TNPKaltoPlugin& control_;
  } recorderLink_{*this};

 public:
  TRecorder Recorder{RecordingSettings, recorderLink_};
  TRecordingState& Recording = Recorder.State();
  TAutomationState Automation;
  // Persistence
  PropertyBagRef PropBag;
  ErrorLogRef PropErrorLog;

 protected:
  // The eight form events, forwarded to the sink once Initialize has bound them.
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  // Double-clicks on the pictures (panel enlarging).
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:

  void BuildForm();
  void BindInteraction();
  void CopyToClipboard();
  // KeyPreview: the sink sees every key of the control where it first
  // arrives, a child's before the child.
  void ApplyKeyPreview();
  void Fire(int dispId, int16_t* key = nullptr);
  // Recording (RecorderEntries.cpp): a fault closes the part, the recording
  // goes on; what the recorder is told of the stream.
  void InterruptRecording();
  TRecorderStream RecorderStream() const;
  // The frame path's side (FramePathLink.cpp): what a pass reads of the
  // settings, and what the frame path tells the control.
  int FramePanels(bool hasComment, int32_t camera, std::array<int, kPanels>& panels) const;
  QImage& NextPicture(int panel) override;
  QSize PanelSize(int panel) const override;
  QImage& StripPicture() override;
  void FrameCut(bool hadStart) override;
  void FrameProcessed(std::span<const uint8_t> frame, const std::string& caption) override;
  void DecodeFailed(const std::string& what) override;
  void DecodeWarning(const std::string& message) override;
  // The decode workers' wake-up, on the window's thread: their pictures shown,
  // and the frame loop resumed where it waited for them.
  void ShowDecodedPictures();
  bool FramesHeld() const override;
  bool PicturesPending() const override;
  // Connection side of the frame loop: a frame was cut (for the policy, the
  // totals and the frozen-picture mark), after ProcessFrame when it ran.
  void CountFrame();
 public:
  // The panel's caption bar shows its watch's mark (Layout.Watch).
  void ShowPanelMark(int panel);
  // What the panels' sources use of the control (PanelSources.cpp): the
  // settings a pass reads, a picture for a panel, its alarm strip.
  TFramePathInputs FrameInputs() const;
  void ShowInPanel(int panel, const TPanelPicture& picture) override;
  bool AlarmStripVisible(int panel) override;
  void AddPanelAlarmLine(int panel, std::string text, int number) override;
  void MergePanelAlarmLines(int panel) override;

 private:
  // Panel 1 says whether a connection is open.
  void ShowRunning(bool running);
  // The menu's resolution marks follow the URL's "res=".
  void MarkResolution(UrlResolution resolution);
  // IConnectionSink (ConnectionSink.cpp)
  void RunFrameLoop() override;
  void ConnectionRunning(bool running) override;
  void RequestSent(const std::string& requestPath) override;
  void ConnectionEnded(const std::string& reason, int64_t delayMs) override;
  void Reconnect() override;
  void CredentialsNeeded() override;
  bool CredentialsPending() const override;
  void StatusMessage(const std::string& text) override;
  std::string StatusMessageShown() const override;
  void Trace(const std::string& text) override;
  int64_t WatchPanels(int64_t nowMs, int stallTimeS) override;

  // The form library's own properties that Qt widgets do not carry.
  struct TFormProperties {
    bool AutoScroll = false;
    TxActiveFormBorderStyle AxBorderStyle = afbNone;
    bool KeyPreview = false;
    int32_t PixelsPerInch = 96;
    TxPrintScale PrintScale = poProportional;
    bool Scaled = true;
    WideString HelpFile;
    int16_t Cursor = 0;
  } formProperties_;

  TStatusMessages messages_;
  std::function<void(const std::string&)> reasonEcho_;
  std::string echoedStreamReason_;  // the stream's reason last echoed
  bool forwardersBound_ = false;
  bool logFailureShown_ = false;
  int enlargedPanel_ = 0;  // 0: the grid
  bool userStopped_ = false;  // STOP until the next restart
  bool streamLayout_ = false;  // the panels have been laid out for the URL (Showpanels, Singlepanel)
  std::unique_ptr<QObject> keyPreviewFilter_;
  // The key press the preview sent last, where it is on its way up to the
  // form, and the key that came back from the sink.
  const QEvent* previewedKey_ = nullptr;
  QPointer<QWidget> previewedAt_;
  int16_t previewedCode_ = 0;
  std::unique_ptr<TFramePath> framePath_;
  std::unique_ptr<TThreadWakeUp> threadWake_;  // the workers' way to this thread's event loop
  std::unique_ptr<TWakeUp> decodeWake_;        // one wake-up for any number of decoded frames
  // Bytes at the front of the receive buffer already cut, not yet compacted away.
  size_t cutFrom_ = 0;
  // Where the frame loop's scan of the receive buffer stopped, and of which
  // filling of the buffer.
  TFrameScan frameScan_;
  uint32_t frameScanOf_ = 0;
};

}  // namespace npk
