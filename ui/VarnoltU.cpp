#include "VarnoltU.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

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

}  // namespace

TVarnoltF::TVarnoltF(std::shared_ptr<FileDialogs> dialogs,
                     std::shared_ptr<ErrorDisplay> errors, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs ? std::move(dialogs)
                       : std::make_shared<QtFileDialogs>()),
      errors_(errors ? std::move(errors) : std::make_shared<QtErrorDisplay>()) {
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
  OpenDialog1.nameFilters = {
      QStringLiteral("csv・zip files (*.csv;*.zip) (*.csv *.CSV *.zip *.ZIP)"),
      QStringLiteral("csv files (*.csv) (*.csv *.CSV)"),
      QStringLiteral("zip files (*.zip) (*.zip *.ZIP)")};
  if (const auto name = dialogs_->choose(this, OpenDialog1)) {
    OpenDialog1.selectedFile = *name;
    InName->setText(*name);
  }
}

void TVarnoltF::Button2Click() {
  SaveDialog1.save = true;
  SaveDialog1.defaultSuffix = QStringLiteral("shp");
  SaveDialog1.nameFilters = {QStringLiteral("shp files (*.shp) (*.shp *.SHP)")};
  if (const auto name = dialogs_->choose(this, SaveDialog1)) {
    SaveDialog1.selectedFile = *name;
    OutName->setText(*name);
  }
}

void TVarnoltF::Button3Click() {
  const bool XYflg = cXYflg->isChecked();
  const std::string output = FileNameBytes(OutName->text());
  const std::string input = FileNameBytes(InName->text());
  // The run is synchronous; the cursor says so while it lasts.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const RunOutcome outcome = RunConversion(input, output, XYflg);
  QApplication::restoreOverrideCursor();
  if (outcome.succeeded) {
    close();
  } else {
    showFailure(outcome);
  }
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
  const QString program = QCoreApplication::applicationFilePath();
  errors_->showError(
      this, QString::fromStdString(ApplicationTitle(FileNameBytes(program))),
      QString::fromStdString(outcome.text), detail);
}
