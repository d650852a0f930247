// The main window, driven as a user drives it, with the file dialogs and
// the error box answered by the test.
#include "VarnoltU.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtTest>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "RunOutcome.h"
#include "failure_cases.h"
#include "fixtures.h"
#include "ui_fakes.h"

namespace {

// The windows shown while it lives, by object name.
class ShowWatcher : public QObject {
 public:
  ShowWatcher() { QCoreApplication::instance()->installEventFilter(this); }
  ~ShowWatcher() override {
    QCoreApplication::instance()->removeEventFilter(this);
  }
  Q_DISABLE_COPY_MOVE(ShowWatcher)
  QStringList shown;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object->isWidgetType() &&
        static_cast<QWidget*>(object)->isWindow()) {
      shown << object->objectName();
    }
    return false;
  }
};

const QByteArray kHeader = QByteArray(varnolt::test::kOriginalHeader) + "\r\n";

// A run of 20 seconds unless it is stopped, which it reports progress on
// and tells in `stopSeen`.
ConversionJob SlowJob(std::atomic<bool>& stopSeen) {
  return [&stopSeen](const std::vector<std::string>&, const std::string&, bool,
                     const varnolt::RunOptions& hooks) {
    varnolt::RunProgress p;
    p.name = "dl/13101-21.0a.zip/13101-21.0a/13101_2022.csv";
    p.bytesTotal = 1000;
    RunOutcome outcome;
    for (int i = 0; i < 1000; ++i) {
      p.bytesRead = static_cast<std::uint64_t>(i);
      p.records = i * 1000;
      hooks.progress(p);
      if (hooks.stopRequested()) {
        stopSeen = true;
        outcome.stopped = true;
        return outcome;
      }
      QThread::msleep(20);
    }
    outcome.succeeded = true;
    return outcome;
  };
}

}  // namespace

class VarnoltWindowTest : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<FakeDialogs> dialogs_;
  std::shared_ptr<FakeErrors> errors_;
  std::unique_ptr<TVarnoltF> window_;

  // The window's controls, found by their names as any tool finds them.
  template <typename T>
  T* control(const char* name) const {
    auto* widget = window_->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no control %s", name);
    return widget;
  }
  QLineEdit* inName() const { return control<QLineEdit>("InName"); }
  QLineEdit* outName() const { return control<QLineEdit>("OutName"); }
  QCheckBox* xyFlag() const { return control<QCheckBox>("cXYflg"); }
  QPushButton* button(const char* name) const {
    return control<QPushButton>(name);
  }
  // The progress window, while it is shown.
  static QWidget* progressWindow() {
    for (auto* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("ProgressWindow") &&
          widget->isVisible()) {
        return widget;
      }
    }
    return nullptr;
  }

 private slots:
  void init() {
    dialogs_ = std::make_shared<FakeDialogs>();
    errors_ = std::make_shared<FakeErrors>();
    window_ = std::make_unique<TVarnoltF>(dialogs_, errors_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() { window_.reset(); }

  void window() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("街区レベル位置参照情報"));
    QCOMPARE(window_->size(), QSize(451, 131));
    QCOMPARE(window_->font().pixelSize(), 12);
    QVERIFY(!xyFlag()->isChecked());
    QVERIFY(inName()->text().isEmpty());
    QVERIFY(outName()->text().isEmpty());
  }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("mayGrow");  // labels grow to their text
    QTest::newRow("Label1")
        << "Label1" << QStringLiteral("入力ファイル名（csvファイル）")
        << QRect(8, 8, 148, 16) << true;
    QTest::newRow("InName")
        << "InName" << QString() << QRect(8, 24, 337, 20) << false;
    QTest::newRow("Label2")
        << "Label2" << QStringLiteral("出力ファイル名（shapeファイル）")
        << QRect(8, 56, 160, 16) << true;
    QTest::newRow("OutName")
        << "OutName" << QString() << QRect(8, 72, 337, 20) << false;
    QTest::newRow("Button1") << "Button1" << QStringLiteral("参\u3000照")
                             << QRect(272, 0, 75, 25) << false;
    QTest::newRow("Button2") << "Button2" << QStringLiteral("参\u3000照")
                             << QRect(272, 48, 75, 25) << false;
    QTest::newRow("Button3") << "Button3" << QStringLiteral("実\u3000行")
                             << QRect(368, 16, 75, 25) << false;
    QTest::newRow("Button4") << "Button4" << QStringLiteral("終\u3000了")
                             << QRect(368, 72, 75, 25) << false;
    QTest::newRow("cXYflg") << "cXYflg" << QStringLiteral("ＸＹ座標出力")
                            << QRect(8, 104, 97, 17) << true;
  }

  void controls() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(bool, mayGrow);
    auto* widget = window_->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->pos(), geometry.topLeft());
    QCOMPARE(widget->height(), geometry.height());
    if (mayGrow) {
      QVERIFY(widget->width() >= geometry.width());
      QVERIFY(widget->width() >= widget->sizeHint().width());  // whole caption
      QVERIFY(widget->geometry().right() < 272);  // clear of the buttons
    } else {
      QCOMPARE(widget->width(), geometry.width());
    }
    if (auto* label = qobject_cast<QLabel*>(widget))
      QCOMPARE(label->text(), caption);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      QCOMPARE(button->text(), caption);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      QVERIFY(!button->isDefault());
      QVERIFY(!button->autoDefault());
    }
  }

  void tabOrder() {
    const QStringList expected{"InName",  "OutName", "Button1", "Button2",
                               "Button3", "Button4", "cXYflg"};
    QWidget* w = inName();
    for (const QString& name : expected) {
      QCOMPARE(w->objectName(), name);
      // The next control that Tab reaches; labels take no focus.
      do {
        w = w->nextInFocusChain();
      } while ((w->focusPolicy() & Qt::TabFocus) == 0);
    }
  }

  void enterAndEscapeStartNothing() {
    inName()->setFocus();
    QTest::keyClick(inName(), Qt::Key_Return);
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    QVERIFY(window_->isVisible());
    QVERIFY(errors_->texts.isEmpty());
    QVERIFY(dialogs_->requests.empty());
  }

  void browse_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("input, cancelled") << "Button1" << false;
    QTest::newRow("input, chosen") << "Button1" << true;
    QTest::newRow("output, cancelled") << "Button2" << false;
    QTest::newRow("output, chosen") << "Button2" << true;
  }

  void browse() {
    QFETCH(QString, button);
    QFETCH(bool, confirm);
    const bool input = button == QStringLiteral("Button1");
    QLineEdit* field = input ? inName() : outName();
    field->setText(QStringLiteral("typed"));
    const QString chosen = QStringLiteral("/データ/13_2025.CSV");
    dialogs_->answer = confirm ? std::optional<QStringList>(QStringList{chosen})
                               : std::nullopt;

    QTest::mouseClick(window_->findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(field->text(), confirm ? chosen : QStringLiteral("typed"));
    QCOMPARE(dialogs_->requests.size(), std::size_t{1});
    const auto& request = dialogs_->requests.front();
    QCOMPARE(request.save, !input);
    const QStringList inputFilters{
        QStringLiteral(
            "csv・zip files (*.csv;*.zip) (*.csv *.CSV *.zip *.ZIP)"),
        QStringLiteral("csv files (*.csv) (*.csv *.CSV)"),
        QStringLiteral("zip files (*.zip) (*.zip *.ZIP)")};
    const QStringList outputFilters{
        QStringLiteral("shp files (*.shp) (*.shp *.SHP)"),
        QStringLiteral("GeoPackage (*.gpkg) (*.gpkg *.GPKG)")};
    QCOMPARE(request.nameFilters, input ? inputFilters : outputFilters);
    QCOMPARE(request.multiple, input);
    QCOMPARE(
        request.defaultSuffixes,
        input ? QStringList()
              : QStringList({QStringLiteral("shp"), QStringLiteral("gpkg")}));
    QVERIFY(request.selectedFile.isEmpty());

    // The dialog reopens with the name chosen last time.
    dialogs_->answer = std::nullopt;
    QTest::mouseClick(window_->findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(dialogs_->requests.back().selectedFile,
             confirm ? chosen : QString());
  }

  void severalChosenFilesFillTheFieldQuoted() {
    dialogs_->answer = QStringList{QStringLiteral("/dl/13101-21.0a.zip"),
                                   QStringLiteral("/dl/東京 都.csv")};
    QTest::mouseClick(button("Button1"), Qt::LeftButton);
    QCOMPARE(inName()->text(),
             QStringLiteral("\"/dl/13101-21.0a.zip\" \"/dl/東京 都.csv\""));
  }

  void dropsFillTheFieldTheyLandOn() {
    auto drop = [this](const QStringList& files, QWidget* over) {
      QMimeData data;
      QList<QUrl> urls;
      for (const auto& f : files) urls << QUrl::fromLocalFile(f);
      data.setUrls(urls);
      const QPointF at = over->geometry().center();
      QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
      QApplication::sendEvent(window_.get(), &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(window_.get(), &event);
      QVERIFY(event.isAccepted());
    };
    drop({QStringLiteral("/dl/a.csv"), QStringLiteral("/dl/b.zip")}, inName());
    QCOMPARE(inName()->text(), QStringLiteral("\"/dl/a.csv\" \"/dl/b.zip\""));
    drop({QStringLiteral("/dl/one.zip")}, button("Button3"));
    QCOMPARE(inName()->text(), QStringLiteral("/dl/one.zip"));
    drop({QStringLiteral("/out/tokyo.gpkg")}, outName());
    QCOMPARE(outName()->text(), QStringLiteral("/out/tokyo.gpkg"));
    QCOMPARE(inName()->text(), QStringLiteral("/dl/one.zip"));
  }

  void twoTypedNamesMakeOneGeoPackage() {
    QTemporaryDir dir;
    const QByteArray line = "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n";
    WriteFile(dir.filePath("a b.csv"), kHeader + line);
    WriteFile(dir.filePath("c.csv"), kHeader + line + line);
    inName()->setText(QLatin1Char('"') + dir.filePath("a b.csv") +
                      QStringLiteral("\" \"") + dir.filePath("c.csv") +
                      QLatin1Char('"'));
    outName()->setText(dir.filePath("tokyo.GPKG"));
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join(' ')));
    QVERIFY(!window_->isVisible());
    QVERIFY(QFileInfo::exists(dir.filePath("tokyo.gpkg")));
    QVERIFY(!QFileInfo::exists(dir.filePath("tokyo.shp")));
    QCOMPARE(ReadFile(dir.filePath("tokyo.gpkg")).left(16),
             QByteArray("SQLite format 3\0", 16));
  }

  // A run that lasts: after a second, the progress window, with the input,
  // the records and 中止; Escape stops the run and the window stays.
  void aLongRunShowsProgressAndEscapeStopsIt() {
    std::atomic<bool> stopSeen{false};
    const ConversionJob slow = SlowJob(stopSeen);
    window_ = std::make_unique<TVarnoltF>(dialogs_, errors_, nullptr, slow);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    inName()->setText(QStringLiteral("\"a.zip\" \"b.csv\""));
    outName()->setText(QStringLiteral("tokyo.gpkg"));
    QString caption;
    QString input;
    QString records;
    bool mainWindowTookInput = true;
    QTimer::singleShot(1500, [&] {
      auto* progress = progressWindow();
      QVERIFY(progress != nullptr);
      caption = progress->windowTitle();
      input =
          progress->findChild<QLabel*>(QStringLiteral("ProgressInput"))->text();
      records = progress->findChild<QLabel*>(QStringLiteral("ProgressRecords"))
                    ->text();
      QVERIFY(progress->findChild<QProgressBar*>() != nullptr);
      QCOMPARE(progress->findChild<QPushButton*>()->text(),
               QStringLiteral("中止"));
      // Over the main window, which takes no input meanwhile.
      mainWindowTookInput =
          window_->isEnabled() || progress->parentWidget() != window_.get();
      QTest::keyClick(progress, Qt::Key_Escape);
    });
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QVERIFY(stopSeen);
    QVERIFY(!mainWindowTookInput);
    QCOMPARE(caption, QStringLiteral("ui_tests"));
    QCOMPARE(input, QStringLiteral("13101_2022.csv"));
    QVERIFY2(records.endsWith(QStringLiteral(" 件")), qPrintable(records));
    // Stopped, not failed: no error box, the window and its fields stay.
    QVERIFY(errors_->texts.isEmpty());
    QVERIFY(window_->isVisible());
    QVERIFY(window_->isEnabled());
    QCOMPARE(inName()->text(), QStringLiteral("\"a.zip\" \"b.csv\""));
    QCOMPARE(progressWindow(), nullptr);
  }

  // Closed by the window manager during a run, before the progress window
  // and while it is up: the run stops as on 中止, the window stays until it
  // has, then closes; nothing runs on without a window.
  void closingTheWindowDuringARunStopsItThenCloses_data() {
    QTest::addColumn<int>("closeAfterMs");
    QTest::newRow("within the first second") << 300;
    QTest::newRow("with the progress window up") << 1500;
  }
  void closingTheWindowDuringARunStopsItThenCloses() {
    QFETCH(int, closeAfterMs);
    std::atomic<bool> stopSeen{false};
    const ConversionJob slow = SlowJob(stopSeen);
    window_ = std::make_unique<TVarnoltF>(dialogs_, errors_, nullptr, slow);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    inName()->setText(QStringLiteral("a.csv"));
    outName()->setText(QStringLiteral("out"));
    bool visibleAfterClose = false;
    QTimer::singleShot(closeAfterMs, [&] {
      window_->windowHandle()->close();  // as the window manager asks
      visibleAfterClose = window_->isVisible();
    });
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QVERIFY(visibleAfterClose);
    QVERIFY(stopSeen);
    QVERIFY(!window_->isVisible());
    QVERIFY(errors_->texts.isEmpty());
    QCOMPARE(progressWindow(), nullptr);
  }

  void aShortRunShowsNothingNew() {
    std::vector<std::string> seenInputs;
    const ConversionJob quick =
        [&seenInputs](const std::vector<std::string>& inputs,
                      const std::string&, bool, const varnolt::RunOptions&) {
          seenInputs = inputs;
          QThread::msleep(200);
          RunOutcome outcome;
          outcome.succeeded = true;
          return outcome;
        };
    window_ = std::make_unique<TVarnoltF>(dialogs_, errors_, nullptr, quick);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    ShowWatcher watcher;
    inName()->setText(QStringLiteral("\"a.zip\" \"b c.csv\""));
    outName()->setText(QStringLiteral("out"));
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QCOMPARE(seenInputs, (std::vector<std::string>{"a.zip", "b c.csv"}));
    QVERIFY(watcher.shown.isEmpty());
    QVERIFY(!window_->isVisible());
  }

  void runWritesTheLayerAndCloses() {
    QTemporaryDir dir;
    WriteFile(dir.filePath("in.csv"),
              kHeader + "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n");
    inName()->setText(dir.filePath("in.csv"));
    outName()->setText(dir.filePath("出力"));
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QVERIFY(!window_->isVisible());
    QVERIFY(errors_->texts.isEmpty());
    QVERIFY(QFileInfo::exists(dir.filePath("出力.shp")));
    QVERIFY(QFileInfo::exists(dir.filePath("出力.dbf")));
  }

  void anArchiveConvertsAsItsCsvWould() {
    QTemporaryDir dir;
    const QString examples = QStringLiteral(VARNOLT_EXAMPLES);
    for (const char* kind : {"zip", "csv"}) {
      init();
      inName()->setText(examples + QLatin1String("/fukushima-sample.") +
                        QLatin1String(kind));
      outName()->setText(dir.filePath(QString::fromLatin1(kind)));
      QTest::mouseClick(button("Button3"), Qt::LeftButton);
      QVERIFY(errors_->texts.isEmpty());
      QVERIFY(!window_->isVisible());
    }
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
      QCOMPARE(
          ReadFile(dir.filePath(QStringLiteral("zip") + QLatin1String(ext))),
          ReadFile(dir.filePath(QStringLiteral("csv") + QLatin1String(ext))));
    }
  }

  // A run that succeeds with something to know: a box with the warnings,
  // then the window closes.
  void warningsShowBeforeTheWindowCloses() {
    QTemporaryDir dir;
    WriteFile(dir.filePath("in.csv"),
              kHeader +
                  "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n"
                  "a,b,c,2,10,1.5,2.5,35.5,139.5,0,1,0,0\r\n");
    inName()->setText(QLatin1Char('"') + dir.filePath("in.csv") +
                      QStringLiteral("\" \"") + dir.filePath("in.csv") +
                      QLatin1Char('"'));
    outName()->setText(dir.filePath("out"));
    xyFlag()->setChecked(true);
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join(' ')));
    QCOMPARE(errors_->warnings.size(), 1);
    const QString text = errors_->warnings.front();
    QVERIFY2(text.contains(QStringLiteral("一度だけ読みます")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("座標系番号が 9 と 10 にわたる")),
             qPrintable(text));
    QVERIFY(!window_->isVisible());
    QVERIFY(QFileInfo::exists(dir.filePath("out.shp")));
  }

  // Both levels' archives as downloaded: one GeoPackage, or for a
  // shapefile an error box that says what to do.
  void bothLevelsGoIntoAGeoPackageOnly() {
    QTemporaryDir dir;
    const QString examples = QStringLiteral(VARNOLT_EXAMPLES);
    const QString both = QLatin1Char('"') + examples +
                         QStringLiteral("/fukushima-sample.zip\" \"") +
                         examples +
                         QStringLiteral("/fukushima-town-sample.zip\"");
    inName()->setText(both);
    outName()->setText(dir.filePath(QStringLiteral("both.shp")));
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QCOMPARE(errors_->texts.size(), 1);
    QVERIFY2(errors_->texts.front().contains(QStringLiteral("GeoPackage")),
             qPrintable(errors_->texts.front()));
    QVERIFY(window_->isVisible());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("both.shp"))));

    init();
    inName()->setText(both);
    outName()->setText(dir.filePath(QStringLiteral("both.gpkg")));
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join(' ')));
    QVERIFY(!window_->isVisible());
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("both.gpkg"))));
  }

  // Whatever the failure (every case of the command line's table), the box
  // names its file, and its line where there is one, below the message.
  void everyFailureNamesItsFile_data() {
    QTest::addColumn<int>("index");
    const auto cases = varnolt::test::FailureCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      QTest::newRow(cases[i].what) << static_cast<int>(i);
    }
  }

  void everyFailureNamesItsFile() {
    QFETCH(int, index);
    const auto c =
        varnolt::test::FailureCases()[static_cast<std::size_t>(index)];
    QTemporaryDir dir;
    c.setUp(std::filesystem::path(dir.path().toStdString()));
    QString inputs;
    for (const auto& input : c.inputs) {
      if (!inputs.isEmpty()) inputs += QLatin1Char(' ');
      inputs += QLatin1Char('"') + dir.filePath(QString::fromStdString(input)) +
                QLatin1Char('"');
    }
    inName()->setText(inputs);
    outName()->setText(dir.filePath(QString::fromStdString(c.output)));
    xyFlag()->setChecked(c.xy);
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QCOMPARE(errors_->texts.size(), 1);
    QString detail = dir.filePath(QString::fromStdString(c.named));
    if (c.line > 0) detail += QStringLiteral(" (%1 行目)").arg(c.line);
    QCOMPARE(errors_->details, QStringList{detail});
    QVERIFY(window_->isVisible());
  }

  void failuresShowTheErrorBoxAndKeepTheWindow_data() {
    QTest::addColumn<QByteArray>("input");  // empty: no input file at all
    QTest::addColumn<bool>("xy");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");  // %1 is the input's path
    QTest::newRow("not a number")
        << kHeader + "a,b,c,1,9,1.5,2.5,35.5,abc,0,1,0,0\r\n"
        << false << QStringLiteral("'abc' は浮動小数点数ではありません.")
        << QStringLiteral("%1 (2 行目)");
    // 東経 in Shift_JIS is decoded for display.
    QTest::newRow("Japanese text")
        << kHeader + "a,b,c,1,9,\x93\x8C\x8C\x6F,2.5,35.5,139.5,0,1,0,0\r\n"
        << true << QStringLiteral("'東経' は浮動小数点数ではありません.")
        << QStringLiteral("%1 (2 行目)");
    // A NUL byte no longer ends the message early.
    QTest::newRow("NUL in a coordinate")
        << kHeader + QByteArray("a,b,c,1,9,1.5,2.5,35.5,1\0zz,0,1,0,0\r\n", 38)
        << false << QStringLiteral("'1\\x00zz' は浮動小数点数ではありません.")
        << QStringLiteral("%1 (2 行目)");
    QTest::newRow("missing input")
        << QByteArray() << false << QStringLiteral("ファイルが見つかりません.")
        << QStringLiteral("%1");
  }

  void failuresShowTheErrorBoxAndKeepTheWindow() {
    QFETCH(QByteArray, input);
    QFETCH(bool, xy);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    detail = detail.arg(dir.filePath("in.csv"));
    if (!input.isEmpty()) WriteFile(dir.filePath("in.csv"), input);
    inName()->setText(dir.filePath("in.csv"));
    outName()->setText(dir.filePath("out"));
    xyFlag()->setChecked(xy);

    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QCOMPARE(errors_->texts, QStringList{text});
    QCOMPARE(errors_->details, QStringList{detail});
    QCOMPARE(errors_->captions,
             QStringList{QFileInfo(QCoreApplication::applicationFilePath())
                             .completeBaseName()});
    QVERIFY(window_->isVisible());
    QCOMPARE(inName()->text(), dir.filePath("in.csv"));
    QCOMPARE(outName()->text(), dir.filePath("out"));
    QCOMPARE(xyFlag()->isChecked(), xy);
    QVERIFY(!QFileInfo::exists(dir.filePath("out.shp")));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);

    // The user corrects the input and runs again.
    WriteFile(dir.filePath("in.csv"), kHeader);
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QVERIFY(!window_->isVisible());
  }

  // An empty output field asks for a name, not for a folder.
  void anEmptyOutputFieldAsksForAName() {
    QTemporaryDir dir;
    WriteFile(dir.filePath("in.csv"), kHeader);
    inName()->setText(dir.filePath("in.csv"));
    outName()->clear();
    QTest::mouseClick(button("Button3"), Qt::LeftButton);
    QCOMPARE(errors_->texts,
             QStringList{QStringLiteral("出力ファイル名が空です。レイヤーの"
                                        "ファイル名 (例: out.shp) を指定して"
                                        "ください.")});
    QVERIFY(window_->isVisible());
  }

  void quitClosesWithoutAsking() {
    inName()->setText(QStringLiteral("something"));
    QTest::mouseClick(button("Button4"), Qt::LeftButton);
    QVERIFY(!window_->isVisible());
    QVERIFY(errors_->texts.isEmpty());
    QVERIFY(dialogs_->requests.empty());
  }

  void errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Japanese") << QStringLiteral("ファイルが見つかりません")
                              << QStringLiteral("ファイルが見つかりません.");
    QTest::newRow("parenthesis")
        << QStringLiteral("I/O エラー (5)") << QStringLiteral("I/O エラー (5)");
    QTest::newRow("full stop")
        << QStringLiteral("done.") << QStringLiteral("done.");
    QTest::newRow("comma") << QStringLiteral("a,") << QStringLiteral("a,");
    QTest::newRow("slash") << QStringLiteral("a/") << QStringLiteral("a/.");
    QTest::newRow("empty") << QString() << QString();
  }

  void errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(ErrorBoxText(message.toStdString())),
             shown);
  }

  void applicationTitle() {
    QCOMPARE(ApplicationTitle("/usr/bin/varnolt"), std::string("varnolt"));
    QCOMPARE(ApplicationTitle("C:\\Tools\\varnolt.exe"),
             std::string("varnolt"));
    QCOMPARE(ApplicationTitle("varnolt.v2.exe"), std::string("varnolt.v2"));
  }
};

QTEST_MAIN(VarnoltWindowTest)
#include "VarnoltU_test.moc"
