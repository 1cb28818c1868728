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
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/ClassFactory.h"
#include "control/Components.h"
#include "control/NPKalto_TLB.h"
#include "display/Interaction.h"
#include "net/CertPin.h"
#include "net/HttpAuth.h"
#include "net/HttpResponse.h"
#include "net/ReconnectPolicy.h"
#include "net/UrlModel.h"
#include "pipeline/FramePath.h"
#include "platform/EventTimer.h"
#include "platform/PropertyBag.h"
#include "platform/TWSocket.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace npk {

class TAviWriter;
class TJPEGFileDecompressor;
class THSListBox;
class TOutputFile;

// How a connection ended, as its recording sees it: by the user or a script
// (the recording ends), by the stream's own closing boundary (it ends too), or
// by a fault (a break, the stall timeout, an oversized frame, ...), after which
// the viewer reconnects and the recording goes on in the next part.
enum class TConnectionEnd { Invalid, ByUser, StreamEnded, Fault };

// Settings shared by every control of the process.
struct TSharedSettings {
  int32_t ListLines = 0;
  int32_t ListMax = 0;
  int32_t ListMaxLineJump = 200;
  std::string ListBackColour = "#FFFFFF";
  std::string ListTextColour = "#000000";
  bool ListShowLines = false;
  bool ListForward = true;
  int32_t AviWidth = 0;
  int32_t AviHeight = 0;
};
TSharedSettings& Shared();
// The process's one AVI writer, sized by Shared().AviWidth and AviHeight.
TAviWriter& Avi();

inline constexpr int kPanels = 16;
static_assert(kPanels == kSourcePanels, "the panels the sources fill are the control's");
// The receive buffer's size unless the setting "buffersize" gives another.
inline constexpr int32_t kRecvBufferSize = 200000;
inline constexpr int kRecvChunk = 10000;

// Reference arrays indexed 1..16; entry 0 is unused.
template <typename T>
using PanelArray = std::array<T*, kPanels + 1>;

class TNPKaltoPlugin final : public TWinControl,
                             public IPersistPropertyBag,
                             public IUnknown,
                             public INPKaltoPlugin,
                             public IConnectionPointContainer,
                             public IConnectionPoint,
                             public IStateDump,
                             public IPanelArea,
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

  // Live connection
  void StartLivin();
  void AbortLivin();
  void LivesocketSessionConnected(TWSocket& sender, uint16_t error);
  void LivesocketDataAvailable(TWSocket& sender, uint16_t error);
  void LivesocketChangeState(TWSocket& sender, TSocketState oldState, TSocketState newState);
  void ProctimerTimer();
  // The one place the frame loop is asked for: once on the next pass of the
  // event loop, however often it is asked before then.
  void ScheduleFrameLoop();
  void ShowAuthPanel();
  void AuthOKClick();
  void AuthCancelClick();
  // CheckURL's part for the login: credentials stay with the scheme, host
  // and port they were given for, and a URL's user:password@ is taken only
  // when it is new, so that what the user typed last wins until then.
  void ScopeLoginToUrl(const std::optional<UrlUserInfo>& userInfo);
  // A TLS camera's certificate: accepted by the store or by the pin.
  bool LivesocketVerifyPeer(const TPeerCertificate& peer);
  // The connection has ended (SocketClosed, nothing left to cut): the stop
  // routine, then the next attempt at once or after the policy's wait.
  void RestartAfterClose();
  // The policy's wait is over: the next attempt, unless the login panel holds it.
  void ReconnectTimerTimer();
  // The frozen-picture mark and the no-data restart; re-arms itself.
  void WatchdogTimerTimer();
  // Runs the watchdog soon, when it is not armed (a new connection, a setting).
  void ArmWatchdog();
  // After a change of stalltime or stalltimeout.
  void WatchdogSettingsChanged();
  // The login panel was cancelled: the attempt it held goes ahead as the
  // policy said.
  void ResumeAfterLogin();
  // Settings stalltime, stalltimeout, buffersize from text; false, and nothing
  // changed, for a value out of range (SettingRules).
  bool SetStallTime(std::string_view value);
  bool SetStallTimeout(std::string_view value);
  bool SetBufferSize(std::string_view value);

  // Frame pipeline
  void Mainloop();
  void StopLivin(TConnectionEnd end = TConnectionEnd::ByUser);
  int32_t Hextoint(const std::string& text);
  void JPEGFileDecompressor1Warning(const std::string& message);
  // Setting decodescale from text ("full" or "fit", any case); false, and
  // nothing changed, for any other text.
  bool SetDecodeScale(std::string_view text);

  // Status bar
  void DisplayStats();
  void StatMsg(const std::string& text);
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

  // Recording
  void InitialiseDownloadFile();
  void CheckDownloadFilename();
  void OpenDownloadFile();
  // A recording that the stream's end closes, rather than the user, turns a
  // file of one picture into a ".jpg".
  void CloseAllDownloadFiles(TConnectionEnd end = TConnectionEnd::ByUser);
  // The commands "filename" and "directory": a new recording.
  void BeginRecording();
  // For RestartAfterClose: how the connection that has just closed ended.
  TConnectionEnd HowConnectionEnded();
  // After each recorded frame: "Saving to: PATH", or the note about the file
  // being recorded ("Recording continues in PATH", ...).
  std::string RecordingStatusText() const;
  bool CheckDiskSpace();
  int32_t DriveLetterToNumber(char letter);
  double DiskFree(int32_t drive);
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
          *Monochrome1 = nullptr, *STOP1 = nullptr, *About1 = nullptr;
  QAction* CopyMessage1 = nullptr;  // the status bar's own menu
  TJPEGFileDecompressor* JPEGFileDecompressor1 = nullptr;  // the frame path's decoder
  TEventTimer* Proctimer = nullptr;
  TWSocket* Livesocket = nullptr;

  // ---- Receive buffer ----
  std::unique_ptr<uint8_t[]> RecvBuffer;
  int32_t BufLen = 0;
  int32_t RecvBufferSize = kRecvBufferSize;  // bytes allocated; follows BufferSize at a restart

  // ---- State record ----
  // Settings: display
  bool MenuDisp = true, ShowStats = false, TopLine = true, StatLine = true, SplitH = false, DebugMode = false,
       BwTest = false, VmdActive = false;
  int32_t EmbedWidth = 0, EmbedHeight = 0;
  // The container's panel area once it has resized the control after the
  // load (IPanelArea); a reload keeps it instead of the page's start size.
  bool ContainerAreaSet = false;
  int32_t ContainerWidth = 0, ContainerHeight = 0;
  // Settings: metadata
  std::string UtcOffsetSetting, LocaleSetting;
  // Settings: recording
  std::string DownloadFilename, DownloadDirectory;
  double MinDiskSpace = 10000000, MaxFileSize = 0;
  int32_t FileNameLimit = 15;
  // Settings: the diagnostic log's path
  std::string LogFile;
  // Settings: the watchdog in seconds (0 = off), the receive buffer in bytes,
  // and an HTTPS camera's pinned certificate (settings file only).
  int32_t StallTime = kDefaultStallTimeS, StallTimeout = kDefaultStallTimeoutS;
  int32_t BufferSize = kRecvBufferSize;
  std::string CertFingerprint;
  // Stream URL
  std::string URLText, HostText, PortText, RequestPath;
  bool MultiCamera = false;
  int32_t SeqCount = 0;
  std::array<int32_t, kPanels + 1> SeqCamera{};
  UrlScheme Scheme = UrlScheme::Http;
  // Connection (credentials: memory only)
  std::string UserID, Password;
  bool FirstChunk = false, DataStarted = false, TimerResumed = false, Aborting = false, SocketClosed = false;
  int64_t RecvCount = 0;
  // Staying live: the server's answer, the login, the wait between attempts,
  // and what ended the connection.
  ResponseReader Answer;
  ChunkedDecoder Dechunk;   // the body of a chunked answer
  int64_t AnswerBytes = 0;  // received on this connection
  HttpCredentials Login;
  std::string LoginOrigin;       // "http://host:port" the credentials belong to
  std::string LoginUrlUserInfo;  // the URL's user:password@ last taken ("" for none)
  ReconnectPolicy Reconnect;
  QTimer* ReconnectTimer = nullptr;  // single shot: the policy's wait
  QTimer* WatchdogTimer = nullptr;   // single shot: the next mark or no-data check due
  ConnectionEnd EndOfConnection;     // filled while the connection runs
  bool RetryAtOnce = false;          // a 401 the credentials answer on the next request
  bool AnswerJudged = false;         // the answer's head (and a 200's content) has been acted on
  int64_t LastDataTick = 0;          // the connection's start or its last byte
  int64_t ConnectionTick = 0;        // the connection's start: its answer's head is due a stall timeout later
  int64_t HeadTick = 0;              // the head was known (0: not yet): a frame is due a stall timeout later
  std::string ConnectionMessage;     // the connection's last message in panel 3, cleared on success
  int64_t HeldDelayMs = -1;          // an attempt the login panel holds (-1: none)
  std::string HeldReason;
  // Frame pipeline: the comment, counts, camera, turn, decode scale, pixel
  // limit ("maxpixels", applied by ApplyMaxPixels) and the pass budget
  TFramePathState FramePath;
  // The frozen-picture mark: when each panel last got a frame (0: not yet counted), and whether it is marked.
  std::array<int64_t, kPanels + 1> PanelFrameTick{};
  std::array<bool, kPanels + 1> PanelStalled{};
  std::array<bool, kPanels + 1> PanelHadFrame{};  // a frame has come for it since the load
  // Layout
  std::array<int32_t, 5> CellWidth{}, CellHeight{};
  bool ClearOnLayout = false;
  std::array<std::string, kPanels + 1> PanelTitle{};
  // Statistics
  bool Running = false;
  int64_t StatTick = 0, StatRecvCount = 0, StartTick = 0;
  int32_t StatFrames = 0;
  // Recording
  bool Downloading = false, DownloadFileOpen = false;
  std::string DownloadPath, DownloadKind;
  int32_t DownloadDrive = 0;
  std::unique_ptr<TOutputFile> DownloadStream;  // the raw recording file, or null
  // Every file this control has recorded into: a restart never deletes one.
  std::set<std::string> RecordedPaths;
  // The recording path the last part was chosen for, and its part number:
  // the next part is looked for from there.
  std::string DownloadPartBase;
  int32_t DownloadPartNumber = 1;
  // Pictures in the open raw file; the first is kept while it is the only one.
  int32_t DownloadPictures = 0;
  std::vector<uint8_t> DownloadFirstPicture;
  // A fault closed the last part: the next one says that the recording continues.
  bool RecordingInterrupted = false;
  // The command "stop" ended the connection: its recording ends with it.
  bool StopRequested = false;
  // What the status bar says instead of "Saving to: " while RecordingNoticePath is recorded.
  std::string RecordingNotice, RecordingNoticePath;
  // Automation
  bool RestartPending = false, HoldRestarts = false;
  int32_t FlipSetting = 0;
  std::shared_ptr<INPKaltoPluginEvents> EventSink;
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
  // Recording (RecordingFiles.cpp).
  struct TPartClosed {
    bool withFrames = false;  // a part that holds frames was closed (an empty AVI is removed)
    std::string failure;      // "cannot write PATH: REASON" when its last write failed
  };
  // A restart removes an AVI part that recorded nothing; the end of a recording keeps it.
  enum class TEmptyAvi { Invalid, Keep, Remove };
  TPartClosed CloseDownloadPart(TConnectionEnd end, TEmptyAvi empty);
  bool JpegNameFree(const std::string& path) const;
  void MakeSingleJpeg();
  void InterruptRecording();
  void SetRecordingNotice(const std::string& text);
  bool WriteRawPicture(std::span<const uint8_t> picture);
  // The frame path's side (FramePathLink.cpp): what a pass reads of the
  // settings, and what the frame path tells the control.
  TFramePathInputs FrameInputs() const;
  int FramePanels(bool hasComment, int32_t camera, std::array<int, kPanels>& panels) const;
  void ShowInPanel(int panel, const TPanelPicture& picture) override;
  QImage& NextPicture(int panel) override;
  QSize PanelSize(int panel) const override;
  QImage& StripPicture() override;
  void FrameCut(bool hadStart) override;
  void FrameProcessed(std::span<const uint8_t> frame, const std::string& caption) override;
  bool AlarmStripVisible(int panel) override;
  void AddPanelAlarmLine(int panel, std::string text, int number) override;
  void MergePanelAlarmLines(int panel) override;
  void DecodeFailed(const std::string& what) override;
  void DecodeWarning(const std::string& message) override;
  // Connection side of the frame loop: a frame was cut (for the policy, the
  // totals and the frozen-picture mark), after ProcessFrame when it ran.
  void CountFrame();
  void WaitToReconnect(int64_t delayMs, const std::string& reason);
  void SetPanelStalled(int panel, bool stalled, int64_t nowMs = 0);
  // The answer's head and content as they become known: act on a refusal,
  // a 401 or a page that is no stream.
  void JudgeAnswer(bool closed);
  // What of n received bytes at chunk stays for the frame loop: a chunked
  // body's data, de-chunked in place; everything else as it came.
  int Dechunked(uint8_t* chunk, int n, int64_t answerBytesBefore);
  // Panel 3 for the connection; ClearConnectionMessage leaves other messages.
  void ShowConnectionMessage(const std::string& text);
  void ClearConnectionMessage();
  void EnsureRecvBuffer();
  bool InAbortLivin_ = false;  // AbortLivin is pumping events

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

  bool forwardersBound_ = false;
  bool logFailureShown_ = false;
  int enlargedPanel_ = 0;  // 0: the grid
  bool streamLayout_ = false;  // the panels have been laid out for the URL (Showpanels, Singlepanel)
  std::unique_ptr<QObject> keyPreviewFilter_;
  // The key press the preview sent last, where it is on its way up to the
  // form, and the key that came back from the sink.
  const QEvent* previewedKey_ = nullptr;
  QPointer<QWidget> previewedAt_;
  int16_t previewedCode_ = 0;
  std::unique_ptr<TFramePath> framePath_;
};

}  // namespace npk
