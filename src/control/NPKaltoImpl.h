// The viewer control: its form with every component, the per-panel arrays,
// the receive buffer and the state record that every subsystem reads and
// writes. Member functions live in the folder of their subsystem.
#pragma once

#include <QJsonObject>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "control/ClassFactory.h"
#include "control/Components.h"
#include "control/NPKalto_TLB.h"
#include "platform/EventTimer.h"
#include "platform/PropertyBag.h"
#include "platform/TWSocket.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace npk {

class TJPEGFileDecompressor;
class THSListBox;
struct TJPEGImageInfo;
struct TJPEGRowRequest;

// Setting decodescale: decode every frame whole, or at the smallest of the
// library's scales 1/1, 1/2, 1/4, 1/8 that still covers its panel.
enum class TDecodeScale { Invalid, Full, Fit };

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

inline constexpr int kPanels = 16;
inline constexpr int32_t kRecvBufferSize = 200000;
inline constexpr int kRecvChunk = 10000;

// Reference arrays indexed 1..16; entry 0 is unused.
template <typename T>
using PanelArray = std::array<T*, kPanels + 1>;

class TNPKaltoPlugin final : public TWinControl, public IPersistPropertyBag, public IUnknown {
  Q_OBJECT
 public:
  explicit TNPKaltoPlugin(QWidget* parent = nullptr);
  ~TNPKaltoPlugin() override;

  HRESULT QueryInterface(const IID& iid, void** object) override;

  // IPersistPropertyBag
  HRESULT GetClassID(CLSID* classId) override;
  HRESULT InitNew() override;
  HRESULT Load(PropertyBagRef bag, ErrorLogRef errorLog) override;
  HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAllProperties) override;

  // Life cycle and settings
  void LoadPlugin();
  void Getini();
  void Getargs();
  void Fillarrays();
  void FormCreate(QObject* sender);
  void FormDestroy(QObject* sender);
  void Initialize();
  void EventSinkChanged(std::shared_ptr<INPKaltoPluginEvents> sink);
  void Dbug(const std::string& message);  // throws std::runtime_error when the line cannot be written

  // Panel layout
  void FormResize(QObject* sender);
  void Singlepanel();
  void Showpanels(int count);
  void LoadPlaceholderPicture();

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

  // Frame pipeline
  void Mainloop();
  void StopLivin();
  void DecodeComment(std::string& caption);
  void DispVMD(const std::string& zone);
  int32_t Hextoint(const std::string& text);
  void JPEGFileDecompressor1JPEGComment(const char* comment);
  void JPEGFileDecompressor1Warning(const std::string& message);
  // Setting decodescale from text ("full" or "fit", any case); false, and
  // nothing changed, for any other text.
  bool SetDecodeScale(std::string_view text);

  // Status bar
  void DisplayStats();
  void StatMsg(const std::string& text);
  void SetStatusWidths();
  int StatsPanelWidth() const;

  // Alarm lists
  void InitialiseListBoxs();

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
  QAction *HIRes1 = nullptr, *MEDRes1 = nullptr, *LOWRes1 = nullptr, *Colour1 = nullptr,
          *Monochrome1 = nullptr, *STOP1 = nullptr, *About1 = nullptr;
  std::unique_ptr<TJPEGFileDecompressor> JPEGFileDecompressor1;
  TEventTimer* Proctimer = nullptr;
  TWSocket* Livesocket = nullptr;

  // ---- Receive buffer ----
  std::unique_ptr<uint8_t[]> RecvBuffer;
  int32_t BufLen = 0;

  // ---- State record ----
  // Settings: display
  bool MenuDisp = true, ShowStats = false, TopLine = true, StatLine = true, SplitH = false, DebugMode = false,
       BwTest = false, VmdActive = false;
  int32_t EmbedWidth = 0, EmbedHeight = 0;
  // Settings: metadata
  std::string UtcOffsetSetting, LocaleSetting;
  // Settings: recording
  std::string DownloadFilename, DownloadDirectory;
  double MinDiskSpace = 10000000, MaxFileSize = 0;
  int32_t FileNameLimit = 15;
  // Settings: the diagnostic log's path
  std::string LogFile;
  // Stream URL
  std::string URLText, HostText, PortText, RequestPath;
  bool MultiCamera = false;
  int32_t SeqCount = 0;
  std::array<int32_t, kPanels + 1> SeqCamera{};
  // Connection (credentials: memory only)
  std::string UserID, Password;
  bool FirstChunk = false, DataStarted = false, TimerResumed = false, Aborting = false, SocketClosed = false;
  int64_t RecvCount = 0;
  // Frame pipeline
  std::string CommentText;
  int32_t FrameCount = 0, FrameCamera = 0, Angle = 0;
  TDecodeScale DecodeScale = TDecodeScale::Full;
  // A pass of the frame loop cuts no further frame once it has run this long.
  int64_t FrameLoopBudgetMs = 40;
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

 private:
  void BuildForm();
  void Fire(int dispId, int16_t* key = nullptr);
  void ProcessFrame(size_t soi, size_t end);
  // The frame path (FrameLoop.cpp): a frame is planned from its header and
  // comment, then decoded straight into its panels' next pictures.
  struct FramePath;
  struct FramePathDeleter {
    void operator()(FramePath* p) const;
  };
  bool DecodeFrame(std::span<const uint8_t> frame);
  TJPEGRowRequest PlanFrame(const TJPEGImageInfo& image);
  int FramePanels(bool hasComment, int32_t camera, std::array<int, kPanels>& panels) const;
  void OutlineZoneOnFrame(const std::string& zone);

  bool forwardersBound_ = false;
  std::unique_ptr<FramePath, FramePathDeleter> framePath_;
};

}  // namespace npk
