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

#include "control/ClassFactory.h"
#include "control/Components.h"
#include "control/NPKalto_TLB.h"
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
class TMemoryStream;
class TOutputFile;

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

  // Status bar
  void DisplayStats();
  void StatMsg(const std::string& text);
  void SetStatusWidths();
  int StatsPanelWidth() const;

  // Alarm lists
  void InitialiseListBoxs();

  // Recording
  void InitialiseDownloadFile();
  void CheckDownloadFilename();
  void OpenDownloadFile();
  void CloseAllDownloadFiles();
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
  QAction *HIRes1 = nullptr, *MEDRes1 = nullptr, *LOWRes1 = nullptr, *Colour1 = nullptr,
          *Monochrome1 = nullptr, *STOP1 = nullptr, *About1 = nullptr;
  std::unique_ptr<TJPEGFileDecompressor> JPEGFileDecompressor1;
  QTimer* Proctimer = nullptr;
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
  // Settings: the decoder's pixel limit ("maxpixels"), applied by ApplyMaxPixels
  int64_t MaxPixels = 0;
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

  bool forwardersBound_ = false;
  bool logFailureShown_ = false;
  std::unique_ptr<TMemoryStream> frameStream_;  // reused per frame
};

}  // namespace npk
