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
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "WindowDesign.h"

namespace {

using design::kClientHeight;
using design::kClientWidth;
using design::kFontPixels;
using design::kLeft;
using design::kTop;

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont WindowFont() {
  // The first of the window's fonts that is installed, otherwise a
  // Japanese font of the platform at the same pixel size, so every caption
  // fits.
  const QStringList families = QFontDatabase::families();
  QFont font(Utf8(window::FontFamily(
      [&](std::string_view family) { return families.contains(Utf8(family)); },
      "Noto Sans CJK JP")));
  font.setPixelSize(kFontPixels);
  font.setStyleStrategy(QFont::PreferDefault);
  return font;
}

// A file dialog's filters as Qt writes them: each extension in both cases,
// for file systems whose names are case-sensitive.
QStringList NameFilters(std::span<const window::FileFilter> filters) {
  QStringList list;
  for (const auto& filter : filters) {
    QStringList patterns;
    for (const std::string_view ext : filter.extensions) {
      patterns << QStringLiteral("*.") + Utf8(ext)
               << QStringLiteral("*.") + Utf8(ext).toUpper();
    }
    list << Utf8(filter.label) + QStringLiteral(" (") +
                patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return list;
}

// Names go to the conversion as bytes in the platform's file-name encoding.
std::string FileNameBytes(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

QString FromFileNameBytes(const std::string& name) {
  return QFile::decodeName(QByteArray::fromStdString(name));
}

std::vector<std::string> FileNamesBytes(const QStringList& files) {
  std::vector<std::string> names;
  for (const QString& file : files) names.push_back(FileNameBytes(file));
  return names;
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

}  // namespace

// A run that lasts: the input being read, a bar over all inputs, the
// records so far, and 中止 (Escape and the close box too), as the
// controller shows them.
class ProgressWindow : public QDialog {
 public:
  ProgressWindow(QWidget* parent, window::WindowController& controller)
      : QDialog(parent), controller_(controller) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QString::fromStdString(controller_.programTitle()));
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
    stop_ = new QPushButton(Utf8(varnolt::msg::kStopCaption), this);
    stop_->setObjectName(QStringLiteral("StopButton"));
    stop_->setAutoDefault(false);
    layout->addWidget(input_);
    layout->addWidget(bar_);
    layout->addWidget(records_);
    layout->addWidget(stop_, 0, Qt::AlignRight);
    connect(stop_, &QPushButton::clicked, this, [this] { reject(); });
    draw();
  }

  // Escape, the close box and 中止.
  void reject() override {
    controller_.stop();
    draw();
  }

  void draw() { draw(controller_.progress()); }
  void draw(const window::ProgressWindowView& view) {
    input_->setText(QString::fromStdString(view.input));
    bar_->setValue(view.permille);
    records_->setText(QString::fromStdString(view.records));
    stop_->setEnabled(view.stopEnabled);
  }

 private:
  window::WindowController& controller_;
  QLabel* input_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* records_ = nullptr;
  QPushButton* stop_ = nullptr;
};

TVarnoltF::TVarnoltF(std::shared_ptr<FileDialogs> dialogs,
                     std::shared_ptr<ErrorDisplay> errors, QWidget* parent,
                     ConversionJob job)
    : QWidget(parent),
      dialogs_(dialogs ? std::move(dialogs)
                       : std::make_shared<QtFileDialogs>()),
      errors_(errors ? std::move(errors) : std::make_shared<QtErrorDisplay>()),
      controller_(FileNameBytes(QCoreApplication::applicationFilePath()),
                  std::move(job)) {
  setObjectName(QStringLiteral("VarnoltF"));
  setWindowTitle(Utf8(window::kMainCaption));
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
  using window::ControlKind;
  std::array<QWidget*, window::kControlCount> made{};
  QWidget* previous = nullptr;
  for (const window::ControlSpec& spec : window::MainControls()) {
    const QString caption = Utf8(spec.caption);
    QWidget* widget = nullptr;
    if (spec.kind == ControlKind::Label) {
      auto* label = new QLabel(caption, this);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      widget = label;
    } else if (spec.kind == ControlKind::Field) {
      widget = new QLineEdit(this);
    } else if (spec.kind == ControlKind::Button) {
      auto* button = new QPushButton(caption, this);
      // No default button: Enter and Escape start nothing.
      button->setAutoDefault(false);
      widget = button;
    } else {
      widget = new QCheckBox(caption, this);
    }
    widget->setObjectName(Utf8(spec.name));
    widget->setGeometry(spec.left, spec.top, spec.width, spec.height);
    const window::ControlSize size =
        window::SizeFor(spec, widget->sizeHint().width());
    widget->resize(size.width, size.height);
    if (spec.kind != ControlKind::Label) {
      if (previous != nullptr) QWidget::setTabOrder(previous, widget);
      previous = widget;
    }
    made[static_cast<std::size_t>(spec.id)] = widget;
  }
  auto control = [&made](window::ControlId id) {
    return made[static_cast<std::size_t>(id)];
  };
  InName = static_cast<QLineEdit*>(control(window::ControlId::InName));
  OutName = static_cast<QLineEdit*>(control(window::ControlId::OutName));
  Button1 = static_cast<QPushButton*>(control(window::ControlId::Button1));
  Button2 = static_cast<QPushButton*>(control(window::ControlId::Button2));
  Button3 = static_cast<QPushButton*>(control(window::ControlId::Button3));
  Button4 = static_cast<QPushButton*>(control(window::ControlId::Button4));
  cXYflg = static_cast<QCheckBox*>(control(window::ControlId::XYflg));
  InName->setFocus();
}

void TVarnoltF::Button1Click() {
  OpenDialog1.multiple = true;
  OpenDialog1.nameFilters = NameFilters(window::InputFilters());
  if (const auto names = dialogs_->choose(this, OpenDialog1)) {
    if (names->isEmpty()) return;
    OpenDialog1.selectedFile = names->constFirst();
    InName->setText(FromFileNameBytes(InputFieldText(FileNamesBytes(*names))));
  }
}

void TVarnoltF::Button2Click() {
  SaveDialog1.save = true;
  SaveDialog1.defaultSuffixes.clear();
  for (const std::string_view suffix : window::OutputSuffixes()) {
    SaveDialog1.defaultSuffixes << Utf8(suffix);
  }
  SaveDialog1.nameFilters = NameFilters(window::OutputFilters());
  if (const auto names = dialogs_->choose(this, SaveDialog1)) {
    if (names->isEmpty()) return;
    SaveDialog1.selectedFile = names->constFirst();
    OutName->setText(names->constFirst());
  }
}

void TVarnoltF::Button3Click() {
  controller_.follow(FileNameBytes(InName->text()),
                     FileNameBytes(OutName->text()), cXYflg->isChecked(),
                     *this);
}

void TVarnoltF::closeEvent(QCloseEvent* event) {
  if (controller_.closeRequested()) {
    event->accept();
  } else {
    event->ignore();  // closes once the run has ended
  }
}

// The first second: the window is painted, but takes no input.
void TVarnoltF::busy() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void TVarnoltF::openProgress() {
  QApplication::restoreOverrideCursor();
  // The main window takes no input while the progress window is up.
  setCursor(Qt::BusyCursor);
  setEnabled(false);
  progress_ = std::make_unique<ProgressWindow>(this, controller_);
  progress_->show();
}

void TVarnoltF::drawProgress(const window::ProgressWindowView& view) {
  progress_->draw(view);
}

void TVarnoltF::pump(bool progressOpen) {
  QCoreApplication::processEvents(progressOpen
                                      ? QEventLoop::AllEvents
                                      : QEventLoop::ExcludeUserInputEvents);
  controller_.waitFor(std::chrono::milliseconds(20));
}

void TVarnoltF::idle(bool progressOpen) {
  if (progressOpen) {
    // Enabled before the progress window goes, so that the activation
    // passes back to it.
    setEnabled(true);
    unsetCursor();
    progress_.reset();
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void TVarnoltF::showMessage(const window::MessageView& message, bool warning) {
  if (warning) {
    errors_->showWarning(this, QString::fromStdString(message.caption),
                         QString::fromStdString(message.text));
  } else {
    errors_->showError(this, QString::fromStdString(message.caption),
                       QString::fromStdString(message.text),
                       QString::fromStdString(message.detail));
  }
}

void TVarnoltF::closeWindow() { close(); }

void TVarnoltF::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TVarnoltF::dropEvent(QDropEvent* event) {
  const auto drop = window::Dropped(
      FileNamesBytes(DroppedFiles(event->mimeData())),
      OutName->geometry().contains(event->position().toPoint()));
  if (!drop) return;
  (drop->field == window::ControlId::OutName ? OutName : InName)
      ->setText(FromFileNameBytes(drop->text));
  event->acceptProposedAction();
}

void TVarnoltF::Button4Click() { close(); }
