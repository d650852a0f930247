#include "VarnoltU.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <utility>

#include "RunOutcome.h"
#include "WindowDesign.h"

namespace {

using design::kClientHeight;
using design::kClientWidth;
using design::kFontPixels;
using design::kLeft;
using design::kTop;

QFont WindowFont() {
  // The design's font where it is installed, otherwise a Japanese font of
  // the platform at the same pixel size, so every caption fits.
  const QStringList families = QFontDatabase::families();
  QString family = QStringLiteral("ＭＳ Ｐゴシック");
  if (!families.contains(family)) {
    family = QStringLiteral("Noto Sans CJK JP");
    for (const QString& candidate :
         {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
          QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")}) {
      if (families.contains(candidate)) {
        family = candidate;
        break;
      }
    }
  }
  QFont font(family);
  font.setPixelSize(kFontPixels);
  font.setStyleStrategy(QFont::PreferDefault);
  return font;
}

template <typename T>
T* Place(T* widget, const char* name, int left, int top, int width,
         int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

// Names go to the conversion as bytes in the platform's file-name encoding.
std::string FileNameBytes(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

QString FromFileNameBytes(const std::string& name) {
  return QFile::decodeName(QByteArray::fromStdString(name));
}

// The input field's text for files chosen or dropped.
QString InputFieldTextOf(const QStringList& files) {
  std::vector<std::string> names;
  for (const QString& file : files) names.push_back(FileNameBytes(file));
  return FromFileNameBytes(InputFieldText(names));
}

// The local files among dropped URLs, or nothing when any is not one.
QStringList DroppedFiles(const QMimeData* data) {
  QStringList files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    files << url.toLocalFile();
  }
  return files;
}

// The error box's caption and the progress window's: the program's name.
QString ApplicationCaption() {
  return QString::fromStdString(
      ApplicationTitle(FileNameBytes(QCoreApplication::applicationFilePath())));
}

// A run that lasts: the input being read, a bar over all inputs, the
// records so far, and 中止 (Escape and the close box too). It closes
// itself when the run has finished, stopped or not.
class ProgressWindow : public QDialog {
 public:
  ProgressWindow(QWidget* parent, BackgroundRun& run)
      : QDialog(parent), run_(run) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(ApplicationCaption());
    // Not modal: the main window, disabled meanwhile, takes no input, but
    // still hears the window manager's close, which a modal window would
    // swallow.
    setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(this);
    input_ = new QLabel(this);
    input_->setObjectName(QStringLiteral("ProgressInput"));
    input_->setMinimumWidth(280);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ProgressBar"));
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    records_ = new QLabel(this);
    records_->setObjectName(QStringLiteral("ProgressRecords"));
    stop_ = new QPushButton(QStringLiteral("中止"), this);
    stop_->setObjectName(QStringLiteral("StopButton"));
    stop_->setAutoDefault(false);
    layout->addWidget(input_);
    layout->addWidget(bar_);
    layout->addWidget(records_);
    layout->addWidget(stop_, 0, Qt::AlignRight);
    connect(stop_, &QPushButton::clicked, this, [this] { reject(); });
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { refresh(); });
    timer->start(50);
    refresh();
  }

  // Escape, the close box and 中止: the run stops; the window closes
  // when it has.
  void reject() override {
    run_.stop();
    stop_->setEnabled(false);
    input_->setText(QStringLiteral("中止しています…"));
  }

 private:
  void refresh() {
    if (run_.finished()) {
      accept();
      return;
    }
    if (!stop_->isEnabled()) return;
    const ProgressView view = ViewOf(run_.progress());
    input_->setText(QString::fromStdString(view.input));
    bar_->setValue(view.permille);
    records_->setText(QString::fromStdString(view.records));
  }

  BackgroundRun& run_;
  QLabel* input_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* records_ = nullptr;
  QPushButton* stop_ = nullptr;
};

}  // namespace

TVarnoltF::TVarnoltF(std::shared_ptr<FileDialogs> dialogs,
                     std::shared_ptr<ErrorDisplay> errors, QWidget* parent,
                     ConversionJob job)
    : QWidget(parent),
      dialogs_(dialogs ? std::move(dialogs)
                       : std::make_shared<QtFileDialogs>()),
      errors_(errors ? std::move(errors) : std::make_shared<QtErrorDisplay>()),
      job_(std::move(job)) {
  setObjectName(QStringLiteral("VarnoltF"));
  setWindowTitle(QStringLiteral("街区レベル位置参照情報"));
  setFont(WindowFont());
  // The system's button-face colour.
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);
  setFixedSize(kClientWidth, kClientHeight);
  move(kLeft, kTop);
  createControls();

  // Drops on the fields come to the window, which knows what they mean.
  setAcceptDrops(true);
  InName->setAcceptDrops(false);
  OutName->setAcceptDrops(false);

  connect(Button1, &QPushButton::clicked, this, &TVarnoltF::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TVarnoltF::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TVarnoltF::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TVarnoltF::Button4Click);
}

TVarnoltF::~TVarnoltF() = default;

void TVarnoltF::createControls() {
  Label1 =
      Place(new QLabel(QStringLiteral("入力ファイル名（csvファイル）"), this),
            "Label1", 8, 8, 148, 12);
  InName = Place(new QLineEdit(this), "InName", 8, 24, 337, 20);
  Label2 =
      Place(new QLabel(QStringLiteral("出力ファイル名（shapeファイル）"), this),
            "Label2", 8, 56, 160, 12);
  OutName = Place(new QLineEdit(this), "OutName", 8, 72, 337, 20);
  Button1 = Place(new QPushButton(QStringLiteral("参　照"), this), "Button1",
                  272, 0, 75, 25);
  Button2 = Place(new QPushButton(QStringLiteral("参　照"), this), "Button2",
                  272, 48, 75, 25);
  Button3 = Place(new QPushButton(QStringLiteral("実　行"), this), "Button3",
                  368, 16, 75, 25);
  Button4 = Place(new QPushButton(QStringLiteral("終　了"), this), "Button4",
                  368, 72, 75, 25);
  cXYflg = Place(new QCheckBox(QStringLiteral("ＸＹ座標出力"), this), "cXYflg",
                 8, 104, 97, 17);

  // The design's label sizes fit its own font. With another font the labels
  // grow to their text, up to the controls beside and below them, so that
  // every caption stays whole.
  for (QLabel* label : {Label1, Label2}) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->resize(std::max(label->width(), label->sizeHint().width()), 16);
  }
  cXYflg->resize(std::max(cXYflg->width(), cXYflg->sizeHint().width()),
                 cXYflg->height());

  // No default button: Enter and Escape start nothing.
  for (QPushButton* b : {Button1, Button2, Button3, Button4}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  QWidget::setTabOrder(InName, OutName);
  QWidget::setTabOrder(OutName, Button1);
  QWidget::setTabOrder(Button1, Button2);
  QWidget::setTabOrder(Button2, Button3);
  QWidget::setTabOrder(Button3, Button4);
  QWidget::setTabOrder(Button4, cXYflg);
  InName->setFocus();
}

void TVarnoltF::Button1Click() {
  // Both cases, for file systems whose names are case-sensitive. An archive
  // as downloaded converts as the CSV inside it would.
  OpenDialog1.multiple = true;
  OpenDialog1.nameFilters = {
      QStringLiteral("csv・zip files (*.csv;*.zip) (*.csv *.CSV *.zip *.ZIP)"),
      QStringLiteral("csv files (*.csv) (*.csv *.CSV)"),
      QStringLiteral("zip files (*.zip) (*.zip *.ZIP)")};
  if (const auto names = dialogs_->choose(this, OpenDialog1)) {
    if (names->isEmpty()) return;
    OpenDialog1.selectedFile = names->constFirst();
    InName->setText(InputFieldTextOf(*names));
  }
}

void TVarnoltF::Button2Click() {
  SaveDialog1.save = true;
  SaveDialog1.defaultSuffixes = {QStringLiteral("shp"), QStringLiteral("gpkg")};
  SaveDialog1.nameFilters = {
      QStringLiteral("shp files (*.shp) (*.shp *.SHP)"),
      QStringLiteral("GeoPackage (*.gpkg) (*.gpkg *.GPKG)")};
  if (const auto names = dialogs_->choose(this, SaveDialog1)) {
    if (names->isEmpty()) return;
    SaveDialog1.selectedFile = names->constFirst();
    OutName->setText(names->constFirst());
  }
}

void TVarnoltF::Button3Click() {
  const bool XYflg = cXYflg->isChecked();
  const std::string output = FileNameBytes(OutName->text());
  std::vector<std::string> inputs = InputNames(FileNameBytes(InName->text()));
  const RunOutcome outcome = runWithProgress(std::move(inputs), output, XYflg);
  const bool closeAsked = std::exchange(closeAsked_, false);
  if (!outcome.succeeded && !outcome.stopped) {
    // Shown over the main window, even when it was asked to close.
    showFailure(outcome);
  }
  if (outcome.succeeded || closeAsked) close();
}

void TVarnoltF::closeEvent(QCloseEvent* event) {
  if (run_ == nullptr) {
    event->accept();
    return;
  }
  closeAsked_ = true;
  run_->stop();
  event->ignore();
}

RunOutcome TVarnoltF::runWithProgress(std::vector<std::string> inputs,
                                      std::string output, bool XYflg) {
  BackgroundRun run(std::move(inputs), std::move(output), XYflg, job_);
  run_ = &run;
  // The first second: the window is painted, but takes no input.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  while (!run.finished() && !run.showsProgress()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    run.waitFor(std::chrono::milliseconds(20));
  }
  QApplication::restoreOverrideCursor();
  if (!run.finished()) {
    // The main window takes no input while the progress window is up.
    setCursor(Qt::BusyCursor);
    setEnabled(false);
    ProgressWindow progress(this, run);
    // Not exec(), which would make it modal.
    QEventLoop waiting;
    connect(&progress, &QDialog::finished, &waiting, &QEventLoop::quit);
    progress.show();
    waiting.exec();
    setEnabled(true);
    unsetCursor();
  }
  while (!run.waitFor(std::chrono::milliseconds(50))) {
  }
  run_ = nullptr;
  return run.outcome();
}

void TVarnoltF::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TVarnoltF::dropEvent(QDropEvent* event) {
  const QStringList files = DroppedFiles(event->mimeData());
  if (files.isEmpty()) return;
  if (OutName->geometry().contains(event->position().toPoint())) {
    OutName->setText(files.constFirst());
  } else {
    InName->setText(InputFieldTextOf(files));
  }
  event->acceptProposedAction();
}

void TVarnoltF::Button4Click() { close(); }

void TVarnoltF::showFailure(const RunOutcome& outcome) {
  QString detail;
  if (!outcome.file.empty()) {
    detail = FromFileNameBytes(outcome.file);
    if (outcome.line > 0) {
      detail += QStringLiteral(" (%1 行目)").arg(outcome.line);
    }
  }
  errors_->showError(this, ApplicationCaption(),
                     QString::fromStdString(outcome.text), detail);
}
