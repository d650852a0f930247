/*
 * Shows the matching window and turns its controls into a run. A list chosen or dropped is read
 * into preview_, which fills the sheet box, the table and the column boxes; start() copies the
 * controls into a request and hands it to a BackgroundMatch in run_. A timer then calls tick(),
 * which moves the progress bar until the run is finished and finish() shows its result. A set run_
 * means a run is under way, and start(), tick() and closeEvent() all branch on it. The map keeps a
 * pointer into result_, so that member has to outlive what is drawn.
 */
#include "MatchWindowQt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "WindowController.h"
#include "WindowDesign.h"

namespace {

// The length goes along with the pointer, so the view need not end in a null character.
QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// For paths alone: the bytes are in the platform's file-name encoding, which need not be UTF-8.
// Sheet and column names go through ToUtf8 instead; swapping the two would break Japanese names
// where the encodings differ.
std::string Bytes(const QString& name) {
  return QFile::encodeName(name).toStdString();
}
// The inverse of Bytes, for paths that come back from matchwindow.
QString Name(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}
std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// Stands first in the second and third address boxes. start() recognises an unused box by
// comparing its text with this same constant.
const QString kNone = QStringLiteral("(なし)");

}  // namespace

// The rows of each level as bars, the finest first.
class LevelChart : public QWidget {
 public:
  explicit LevelChart(QWidget* parent) : QWidget(parent) {
    setMinimumSize(280, 150);
  }
  // The bars are the chart's own copy, so they stay valid when the summary they were counted from
  // is replaced.
  void setBars(std::vector<matchwindow::LevelBar> bars) {
    bars_ = std::move(bars);
    update();
  }
  const std::vector<matchwindow::LevelBar>& bars() const { return bars_; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (bars_.empty()) return;
    // The empty case has returned above, so this does not divide by zero. Six bars in a height of
    // 150 get 25 pixels each; the floor of 16 keeps the labels legible, at the price of bars
    // running past the bottom when there are many.
    const int row = std::max(16, height() / static_cast<int>(bars_.size()));
    const int labelWidth = 110;
    // The 90 pixels kept at the right hold the count, drawn 4 pixels after the bar and 86 wide. At
    // the minimum width of 280 this leaves 80 for the bars: a share of 0.5 is 40 pixels long, and
    // a full bar's count ends exactly at 280.
    const int barSpace = width() - labelWidth - 90;
    for (std::size_t i = 0; i < bars_.size(); ++i) {
      const auto& bar = bars_[i];
      const int y = static_cast<int>(i) * row;
      painter.setPen(palette().text().color());
      painter.drawText(QRect(4, y, labelWidth - 8, row),
                       Qt::AlignVCenter | Qt::AlignRight, Utf8(bar.label));
      // A share of nought gives a length of 0, drawn below as one pixel so that the level still
      // shows its colour.
      const int length = static_cast<int>(barSpace * bar.share);
      // Rows placed at a town or finer green, at the city or the
      // prefecture amber, none red.
      painter.fillRect(labelWidth, y + 3, std::max(length, 1), row - 6,
                       bar.level >= 3   ? QColor(60, 150, 80)
                       : bar.level >= 1 ? QColor(220, 160, 40)
                                        : QColor(200, 60, 60));
      painter.drawText(QRect(labelWidth + length + 4, y, 86, row),
                       Qt::AlignVCenter | Qt::AlignLeft,
                       QString::number(bar.count));
    }
  }

 private:
  std::vector<matchwindow::LevelBar> bars_;
};

// The placed points over the references' towns.
class PointMap : public QWidget {
 public:
  explicit PointMap(QWidget* parent) : QWidget(parent) {
    setMinimumSize(280, 220);
  }
  // The summary is not copied: the caller keeps it alive and unmoved for as long as the map may
  // repaint. With null the map is a plain background.
  void setSummary(const varnolt::match::MatchSummary* summary) {
    summary_ = summary;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(235, 242, 248));
    if (summary_ == nullptr) return;
    // Worked out afresh at each paint from the present size, so resizing the window rescales the
    // map with no state to refresh.
    const matchwindow::MapFrame frame(*summary_, width(), height());
    if (frame.empty()) return;
    // Towns are drawn first so that the placed points lie over them. The frame is fitted to the
    // placed points, so a town can fall far outside it and is skipped; the placed points below
    // need no such test.
    for (const auto& town : summary_->townPoints) {
      const auto [x, y] = frame.pixel(town.lat, town.lon);
      if (x >= 0 && y >= 0 && x < width() && y < height()) {
        painter.fillRect(x - 1, y - 1, 3, 3, QColor(185, 185, 185));
      }
    }
    for (const auto& p : summary_->placed) {
      const auto [x, y] = frame.pixel(p.lat, p.lon);
      painter.fillRect(
          x - 2, y - 2, 5, 5,
          p.level >= 4 ? QColor(30, 110, 200) : QColor(220, 140, 30));
    }
    // The legend: each kind of point beside its words.
    painter.setPen(palette().text().color());
    // The legend repeats the colours used for the points above as literals, so a colour has to be
    // changed in both places.
    int x = 6;
    int y = 2;
    for (const auto& [colour, words] :
         {std::pair{QColor(30, 110, 200), QStringLiteral("街区・住居まで")},
          std::pair{QColor(220, 140, 30), QStringLiteral("大字・町丁目まで")},
          std::pair{QColor(185, 185, 185), QStringLiteral("参照の町")}}) {
      // This local hides the widget's own width(), hence this->width() in the test below.
      const int width = painter.fontMetrics().horizontalAdvance(words);
      // The test on x keeps an entry too wide for the map from leaving an empty line before it. In
      // a map 280 wide, words of 90, 90 and 60 pixels start at 6 and 124; the third would start at
      // 242 and reach 318, so it moves to x 6, y 20.
      if (x > 6 && x + width + 16 > this->width()) {  // the next line
        x = 6;
        y += 18;
      }
      painter.fillRect(x, y + 6, 8, 8, colour);
      painter.drawText(QRect(x + 12, y, width + 4, 20), Qt::AlignVCenter,
                       words);
      x += width + 28;
    }
  }

 private:
  const varnolt::match::MatchSummary* summary_ = nullptr;
};

// Null dialogs or errors select the Qt ones; a caller can pass its own to run the window without
// real dialogs. createControls() must come before addReference(), which writes to the list it
// creates.
TMatchF::TMatchF(std::shared_ptr<FileDialogs> dialogs,
                 std::shared_ptr<ErrorDisplay> errors, std::string settingsFile,
                 QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs ? std::move(dialogs)
                       : std::make_shared<QtFileDialogs>()),
      errors_(errors ? std::move(errors) : std::make_shared<QtErrorDisplay>()),
      settingsFile_(std::move(settingsFile)) {
  setObjectName(QStringLiteral("MatchF"));
  setWindowTitle(Utf8(matchwindow::kCaption) + QStringLiteral(" - varnolt"));
  setAcceptDrops(true);
  QFont font = QApplication::font();
  const QStringList families = QFontDatabase::families();
  font.setFamily(Utf8(window::FontFamily(
      [&](std::string_view family) { return families.contains(Utf8(family)); },
      "Noto Sans CJK JP")));
  font.setPixelSize(design::kFontPixels);
  setFont(font);
  createControls();
  connect(&timer_, &QTimer::timeout, this, &TMatchF::tick);
  const std::string remembered =
      matchwindow::RememberedReferenceFolder(settingsFile_);
  if (!remembered.empty()) addReference(Name(remembered));
}

// If a run is still held here, destroying it stops the run and waits for its thread, so this can
// block for a while.
TMatchF::~TMatchF() = default;

// Builds the groups from top to bottom, then connects them, then fills them from the still empty
// preview_. Each control gets a parent or a layout of this window, so Qt deletes it with the
// window. The object names let a control be found from outside by name.
void TMatchF::createControls() {
  auto* layout = new QVBoxLayout(this);

  auto* listBox =
      new QGroupBox(QStringLiteral("住所の一覧 (CSV か Excel ブック)"), this);
  auto* listLayout = new QGridLayout(listBox);
  listName_ = new QLineEdit(listBox);
  listName_->setObjectName(QStringLiteral("ListName"));
  listName_->setReadOnly(true);
  auto* browseList = new QPushButton(QStringLiteral("参照..."), listBox);
  browseList->setObjectName(QStringLiteral("BrowseList"));
  sheetLabel_ = new QLabel(QStringLiteral("シート"), listBox);
  sheet_ = new QComboBox(listBox);
  sheet_->setObjectName(QStringLiteral("Sheet"));
  preview_table_ = new QTableWidget(listBox);
  preview_table_->setObjectName(QStringLiteral("Preview"));
  preview_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preview_table_->setMinimumHeight(130);
  listLayout->addWidget(listName_, 0, 0, 1, 3);
  listLayout->addWidget(browseList, 0, 3);
  listLayout->addWidget(sheetLabel_, 1, 0);
  listLayout->addWidget(sheet_, 1, 1, 1, 3);
  listLayout->addWidget(preview_table_, 2, 0, 1, 4);
  auto* addressRow = new QHBoxLayout;
  direction_ = new QComboBox(listBox);
  direction_->setObjectName(QStringLiteral("Direction"));
  direction_->addItem(QStringLiteral("住所 → 位置"));
  direction_->addItem(QStringLiteral("位置 → 住所"));
  addressRow->addWidget(direction_);
  addressLabel_ = new QLabel(listBox);
  addressRow->addWidget(addressLabel_);
  // The boxes are named Address1, Address2 and so on, one more than their index in address_.
  for (std::size_t i = 0; i < address_.size(); ++i) {
    address_[i] = new QComboBox(listBox);
    address_[i]->setObjectName(QStringLiteral("Address%1").arg(i + 1));
    address_[i]->setMinimumWidth(120);
    addressRow->addWidget(address_[i]);
  }
  listLayout->addLayout(addressRow, 3, 0, 1, 4);
  layout->addWidget(listBox);

  auto* refBox = new QGroupBox(
      QStringLiteral(
          "参照 (ダウンロードした ZIP、そのフォルダー、変換したレイヤー)"),
      this);
  auto* refLayout = new QGridLayout(refBox);
  references_ = new QListWidget(refBox);
  references_->setObjectName(QStringLiteral("References"));
  references_->setMinimumHeight(60);
  auto* addFiles = new QPushButton(QStringLiteral("ファイルを追加..."), refBox);
  addFiles->setObjectName(QStringLiteral("AddFiles"));
  auto* addFolder =
      new QPushButton(QStringLiteral("フォルダーを追加..."), refBox);
  addFolder->setObjectName(QStringLiteral("AddFolder"));
  auto* remove = new QPushButton(QStringLiteral("削除"), refBox);
  remove->setObjectName(QStringLiteral("RemoveReference"));
  refLayout->addWidget(references_, 0, 0, 3, 1);
  refLayout->addWidget(addFiles, 0, 1);
  refLayout->addWidget(addFolder, 1, 1);
  refLayout->addWidget(remove, 2, 1);
  layout->addWidget(refBox);

  auto* outBox = new QGroupBox(QStringLiteral("出力"), this);
  auto* outLayout = new QHBoxLayout(outBox);
  outputKind_ = new QComboBox(outBox);
  outputKind_->setObjectName(QStringLiteral("OutputKind"));
  // Items go in the order of OutputChoices(), so the box's index is also an index into that span.
  // setList(), outputKindChanged() and chooseOutput() depend on this.
  for (const auto& choice : matchwindow::OutputChoices()) {
    outputKind_->addItem(Utf8(choice.label));
  }
  outputName_ = new QLineEdit(outBox);
  outputName_->setObjectName(QStringLiteral("OutputName"));
  auto* browseOut = new QPushButton(QStringLiteral("参照..."), outBox);
  browseOut->setObjectName(QStringLiteral("BrowseOutput"));
  outLayout->addWidget(outputKind_);
  outLayout->addWidget(outputName_, 1);
  outLayout->addWidget(browseOut);
  layout->addWidget(outBox);

  auto* runRow = new QHBoxLayout;
  run_button_ = new QPushButton(QStringLiteral("実行"), this);
  run_button_->setObjectName(QStringLiteral("Run"));
  stop_button_ = new QPushButton(QStringLiteral("中止"), this);
  stop_button_->setObjectName(QStringLiteral("Stop"));
  stop_button_->setEnabled(false);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("Progress"));
  // The bar counts in whole numbers, so the share done is shown in thousandths: 0.25 becomes 250.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Status"));
  runRow->addWidget(run_button_);
  runRow->addWidget(stop_button_);
  runRow->addWidget(progress_, 1);
  runRow->addWidget(status_, 1);
  layout->addLayout(runRow);

  auto* resultBox = new QGroupBox(QStringLiteral("結果"), this);
  auto* resultLayout = new QGridLayout(resultBox);
  chart_ = new LevelChart(resultBox);
  chart_->setObjectName(QStringLiteral("Chart"));
  map_ = new PointMap(resultBox);
  map_->setObjectName(QStringLiteral("Map"));
  notPlaced_ = new QTableWidget(0, 3, resultBox);
  notPlaced_->setObjectName(QStringLiteral("NotPlaced"));
  notPlaced_->setHorizontalHeaderLabels(
      {QStringLiteral("行"), QStringLiteral("住所"), QStringLiteral("理由")});
  notPlaced_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  notPlaced_->horizontalHeader()->setStretchLastSection(true);
  notPlaced_->verticalHeader()->hide();
  openOutput_ = new QPushButton(QStringLiteral("出力を開く"), resultBox);
  openOutput_->setObjectName(QStringLiteral("OpenOutput"));
  openFolder_ = new QPushButton(QStringLiteral("フォルダーを開く"), resultBox);
  openFolder_->setObjectName(QStringLiteral("OpenFolder"));
  // Both stay off until a run has succeeded, and start() turns them off again.
  openOutput_->setEnabled(false);
  openFolder_->setEnabled(false);
  resultLayout->setColumnStretch(0, 1);
  resultLayout->setColumnStretch(1, 1);
  resultLayout->addWidget(chart_, 0, 0);
  resultLayout->addWidget(map_, 0, 1, 2, 1);
  resultLayout->addWidget(notPlaced_, 1, 0);
  auto* openRow = new QHBoxLayout;
  openRow->addWidget(openOutput_);
  openRow->addWidget(openFolder_);
  openRow->addStretch(1);
  resultLayout->addLayout(openRow, 2, 0, 1, 2);
  layout->addWidget(resultBox, 1);

  connect(browseList, &QPushButton::clicked, this, &TMatchF::chooseList);
  // The activated signal comes from the user's choice and not from setCurrentIndex(), so code can
  // set these boxes without setting off their handlers. A new direction changes both the columns
  // read and the proposed name.
  connect(direction_, &QComboBox::activated, this, [this] {
    showColumns();
    outputKindChanged();
  });
  connect(sheet_, &QComboBox::activated, this, [this] { chooseSheet(); });
  connect(addFiles, &QPushButton::clicked, this, &TMatchF::addReferenceFiles);
  connect(addFolder, &QPushButton::clicked, this, &TMatchF::addReferenceFolder);
  connect(remove, &QPushButton::clicked, this, &TMatchF::removeReference);
  connect(outputKind_, &QComboBox::activated, this,
          [this] { outputKindChanged(); });
  connect(browseOut, &QPushButton::clicked, this, &TMatchF::chooseOutput);
  connect(run_button_, &QPushButton::clicked, this, &TMatchF::start);
  // This just raises a flag. The buttons change back when the run has noticed it and tick() finds
  // it finished.
  connect(stop_button_, &QPushButton::clicked, this, [this] {
    if (run_) run_->stop();
  });
  connect(openOutput_, &QPushButton::clicked, this, [this] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(outputName_->text()));
  });
  connect(openFolder_, &QPushButton::clicked, this, [this] {
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFileInfo(outputName_->text()).absolutePath()));
  });
  resize(900, 860);
  // With no list yet this hides the sheet box and gives the column label its first text, which is
  // set nowhere else.
  showPreview();
}

// The path is kept even when the list cannot be read. The error is shown last, when the window
// already shows the new state behind the message.
void TMatchF::setList(const QString& path) {
  listName_->setText(path);
  preview_ = matchwindow::PreviewList(Bytes(path));
  showPreview();
  // A combo box without a current item answers -1, which as an unsigned index would be far out of
  // range; it is raised to 0, the first format.
  const auto kind = outputKind_->currentIndex();
  outputName_->setText(Name(matchwindow::ProposedOutput(
      Bytes(path),
      matchwindow::OutputChoices()[static_cast<std::size_t>(std::max(kind, 0))]
          .kind)));
  if (!preview_.error.empty()) {
    errors_->showError(this, Utf8(matchwindow::kCaption), Utf8(preview_.error),
                       QString());
  }
}

void TMatchF::showPreview() {
  sheet_->clear();
  for (const auto& name : preview_.sheets) sheet_->addItem(Utf8(name));
  sheet_->setCurrentText(Utf8(preview_.sheet));
  // A workbook with one sheet hides the box but still fills it, so start() reads that sheet's name
  // from it. For a CSV file it is empty and so is the name sent.
  const bool sheets = preview_.sheets.size() > 1;
  sheet_->setVisible(sheets);
  sheetLabel_->setVisible(sheets);
  preview_table_->clear();
  // The column count has to be set before the header labels, since labels beyond it are dropped.
  preview_table_->setColumnCount(static_cast<int>(preview_.columns.size()));
  preview_table_->setRowCount(static_cast<int>(preview_.rows.size()));
  QStringList headers;
  for (const auto& column : preview_.columns) headers << Utf8(column);
  preview_table_->setHorizontalHeaderLabels(headers);
  for (std::size_t r = 0; r < preview_.rows.size(); ++r) {
    for (std::size_t c = 0; c < preview_.rows[r].size(); ++c) {
      preview_table_->setItem(static_cast<int>(r), static_cast<int>(c),
                              new QTableWidgetItem(Utf8(preview_.rows[r][c])));
    }
  }
  showColumns();
}

// The columns a run reads: the address's, up to three joined; or from
// points, the latitude's and the longitude's.
void TMatchF::showColumns() {
  const bool reverse = direction_->currentIndex() == 1;
  addressLabel_->setText(reverse ? QStringLiteral("緯度・経度の列")
                                 : QStringLiteral("住所の列 (順につなぐ)"));
  // Refilling discards what the user had picked, so a new sheet or direction starts again from the
  // columns the preview suggests.
  for (std::size_t i = 0; i < address_.size(); ++i) {
    address_[i]->clear();
    // The first box never gets this entry, nor does any box for points, so there an item's index
    // equals the column's. Column 2 is item 2 in the first box but item 3 in an optional one.
    if (i > 0 && !reverse) address_[i]->addItem(kNone);
    for (const auto& column : preview_.columns) {
      address_[i]->addItem(Utf8(column));
    }
  }
  address_[2]->setVisible(!reverse);
  if (reverse) {
    // When no column was recognised the index is -1 and the box stays on its first item, which the
    // user may have to change.
    if (preview_.latColumn >= 0)
      address_[0]->setCurrentIndex(preview_.latColumn);
    if (preview_.lonColumn >= 0)
      address_[1]->setCurrentIndex(preview_.lonColumn);
  } else if (preview_.addressColumn >= 0) {
    address_[0]->setCurrentIndex(preview_.addressColumn);
  }
}

void TMatchF::chooseList() {
  FileDialogRequest request;
  request.nameFilters = {
      QStringLiteral("住所の一覧 (*.xlsx *.XLSX *.csv *.CSV *.xlsm *.XLSM)"),
      QStringLiteral("すべてのファイル (*)")};
  request.selectedFile = listName_->text();
  // Cancelling gives no value. A value must hold at least one path, since constFirst() does not
  // check; the other choosers rely on the same.
  if (const auto chosen = dialogs_->choose(this, request)) {
    setList(chosen->constFirst());
  }
}

// Reads the same file again for the chosen sheet. showPreview() then refills the sheet box too,
// selecting the sheet that the preview reports; the output name is left as it is.
void TMatchF::chooseSheet() {
  preview_ = matchwindow::PreviewList(Bytes(listName_->text()),
                                      ToUtf8(sheet_->currentText()));
  showPreview();
}

// A path already listed is passed over without a word. The comparison is of the exact text, so two
// spellings of one folder count as two references.
void TMatchF::addReference(const QString& path) {
  for (int i = 0; i < references_->count(); ++i) {
    if (references_->item(i)->text() == path) return;
  }
  references_->addItem(path);
}

void TMatchF::addReferenceFiles() {
  FileDialogRequest request;
  request.multiple = true;
  request.nameFilters = {
      QStringLiteral("位置参照情報・レジストリ・レイヤー (*.zip *.ZIP *.csv "
                     "*.CSV *.gpkg *.GPKG *.shp *.SHP)"),
      QStringLiteral("すべてのファイル (*)")};
  // Read from the settings at each opening. The remembered folder changes when a run starts, not
  // when a reference is added.
  request.directory =
      Name(matchwindow::RememberedReferenceFolder(settingsFile_));
  if (const auto chosen = dialogs_->choose(this, request)) {
    for (const auto& file : *chosen) addReference(file);
  }
}

void TMatchF::addReferenceFolder() {
  FileDialogRequest request;
  request.folder = true;
  request.directory =
      Name(matchwindow::RememberedReferenceFolder(settingsFile_));
  if (const auto chosen = dialogs_->choose(this, request)) {
    addReference(chosen->constFirst());
  }
}

// Deleting an item also takes it out of its list, and with nothing selected the pointer is null
// and delete does nothing.
void TMatchF::removeReference() { delete references_->currentItem(); }

// Replaces the output name outright, including one typed by hand, by the proposal for the present
// list, format and direction. Without a list there is nothing to propose from and the name stays.
void TMatchF::outputKindChanged() {
  const auto& choice = matchwindow::OutputChoices()[static_cast<std::size_t>(
      std::max(outputKind_->currentIndex(), 0))];
  const QString list = listName_->text();
  if (!list.isEmpty()) {
    outputName_->setText(Name(matchwindow::ProposedOutput(
        Bytes(list), choice.kind, direction_->currentIndex() == 1)));
  }
}

void TMatchF::chooseOutput() {
  FileDialogRequest request;
  request.save = true;
  for (const auto& choice : matchwindow::OutputChoices()) {
    request.nameFilters << Utf8(choice.label);
    // The dialog wants suffixes without their dot: ".xlsx" becomes "xlsx". They are appended in
    // the same order as the filters.
    request.defaultSuffixes << Utf8(choice.extension.substr(1));
  }
  request.selectedFile = outputName_->text();
  if (const auto chosen = dialogs_->choose(this, request)) {
    outputName_->setText(chosen->constFirst());
    // The format box follows the ending of the chosen name; an ending that stands for no format
    // leaves it alone. As setCurrentIndex() does not send activated, outputKindChanged() does not
    // run and overwrite the name just chosen.
    if (const auto kind =
            matchwindow::OutputKindOf(Bytes(chosen->constFirst()))) {
      const auto choices = matchwindow::OutputChoices();
      for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].kind == *kind)
          outputKind_->setCurrentIndex(static_cast<int>(i));
      }
    }
  }
}

// Copies all that the run needs out of the controls here, on the window's thread, so the run's own
// thread never touches a widget. A second call during a run does nothing.
void TMatchF::start() {
  if (run_) return;
  matchwindow::MatchRequest request;
  request.list = Bytes(listName_->text());
  request.sheet = ToUtf8(sheet_->currentText());
  request.reverse = direction_->currentIndex() == 1;
  if (request.reverse) {
    request.latColumn = ToUtf8(address_[0]->currentText());
    request.lonColumn = ToUtf8(address_[1]->currentText());
  } else {
    // The boxes' order is the order in which the columns are joined, and unused ones leave no gap:
    // with the second at (なし), the first and third give a list of two.
    for (const QComboBox* box : address_) {
      const QString column = box->currentText();
      if (!column.isEmpty() && column != kNone) {
        request.addressColumns.push_back(ToUtf8(column));
      }
    }
  }
  for (int i = 0; i < references_->count(); ++i) {
    request.references.push_back(Bytes(references_->item(i)->text()));
  }
  // The request has no field for the format, so what the format box shows reaches the run just
  // through this name's ending.
  request.output = Bytes(outputName_->text());
  // The first reference decides the folder, and it is saved before the run, so it is kept even if
  // the run fails or is stopped. A failure to save is ignored.
  if (!request.references.empty()) {
    matchwindow::RememberReferenceFolder(
        settingsFile_, matchwindow::FolderOf(request.references.front()));
  }
  run_button_->setEnabled(false);
  stop_button_->setEnabled(true);
  openOutput_->setEnabled(false);
  openFolder_->setEnabled(false);
  progress_->setValue(0);
  status_->setText(QStringLiteral("参照を読んでいます..."));
  run_ = std::make_unique<matchwindow::BackgroundMatch>(std::move(request));
  // Polling every 50 milliseconds keeps all drawing on the window's thread and needs no signal
  // from the run.
  timer_.start(50);
}

void TMatchF::tick() {
  if (!run_) return;
  if (!run_->finished()) {
    const auto [fraction, rows] = run_->progress();
    progress_->setValue(static_cast<int>(fraction * 1000));
    // Until a first row has been matched the status keeps saying that the references are being
    // read.
    if (rows > 0) status_->setText(QStringLiteral("%1 行").arg(rows));
    return;
  }
  finish();
}

void TMatchF::finish() {
  timer_.stop();
  // result() refers into the run, so it is copied before the run is released.
  result_ = run_->result();
  // This must come before close() below: while run_ is set, closeEvent() refuses to close.
  run_.reset();
  run_button_->setEnabled(true);
  stop_button_->setEnabled(false);
  // A close asked for during the run is carried out now, with no result or error shown on the way
  // out.
  if (closeAsked_) {
    close();
    return;
  }
  // Tested before success, so that 中止 is answered in the status line and not with an error box.
  if (result_.stopped) {
    progress_->setValue(0);
    status_->setText(QStringLiteral("中止しました。出力は元のままです。"));
    return;
  }
  if (!result_.succeeded) {
    progress_->setValue(0);
    status_->setText(QString());
    errors_->showError(this, Utf8(matchwindow::kCaption), Utf8(result_.error),
                       QString());
    return;
  }
  progress_->setValue(1000);
  const auto& s = result_.summary;
  // The column's name is put in last, so a percent mark and digit within it are not taken for a
  // place to fill.
  status_->setText(QStringLiteral("%1 行 (列「%2」)")
                       .arg(s.rows)
                       .arg(Utf8(s.addressColumn)));
  chart_->setBars(matchwindow::LevelBars(s));
  // The pointer is to the window's own copy, not to the released run. A later result is written to
  // the same place, so the pointer stays valid.
  map_->setSummary(&result_.summary);
  // The row count is set first because setItem() needs the cell to exist. Each cell is then given
  // a new item, which the table owns, and the items of an earlier run are deleted as they are
  // replaced.
  notPlaced_->setRowCount(static_cast<int>(s.notPlaced.size()));
  for (std::size_t i = 0; i < s.notPlaced.size(); ++i) {
    const auto& row = s.notPlaced[i];
    const int r = static_cast<int>(i);
    notPlaced_->setItem(r, 0, new QTableWidgetItem(QString::number(row.line)));
    notPlaced_->setItem(r, 1, new QTableWidgetItem(Utf8(row.address)));
    notPlaced_->setItem(r, 2,
                        new QTableWidgetItem(Utf8(matchwindow::ReasonOf(row))));
  }
  notPlaced_->resizeColumnsToContents();
  openOutput_->setEnabled(true);
  openFolder_->setEnabled(true);
  // Warnings come with a successful run, so they are shown after the results are in place and the
  // open buttons are on. Trimming removes the newline after the last one.
  if (!s.warnings.empty()) {
    QString text;
    for (const auto& warning : s.warnings) text += Utf8(warning) + u'\n';
    errors_->showWarning(this, Utf8(matchwindow::kCaption), text.trimmed());
  }
}

void TMatchF::dragEnterEvent(QDragEnterEvent* event) {
  // Taken on the mere presence of URLs; what each one is gets decided at the drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// A list dropped is the list; archives, folders and layers are
// references.
void TMatchF::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    const QString path = url.toLocalFile();
    // A URL that is not a local file gives an empty path and is skipped.
    if (path.isEmpty()) continue;
    if (matchwindow::LooksLikeAddressList(Bytes(path))) {
      // When several lists are dropped together each replaces the one before, so the last stays.
      setList(path);
    } else {
      addReference(path);
    }
  }
  event->acceptProposedAction();
}

// During a run the window asks it to stop and stays open, instead of freezing while the thread
// ends. Later tick() sees the end and finish() calls close() again, which arrives here with run_
// empty and is accepted. Asking to close again meanwhile changes nothing.
void TMatchF::closeEvent(QCloseEvent* event) {
  if (run_) {
    closeAsked_ = true;
    run_->stop();
    event->ignore();
    return;
  }
  event->accept();
}
