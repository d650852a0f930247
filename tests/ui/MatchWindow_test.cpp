// The matching window, driven as a user drives it: a workbook list with
// its address in three columns, references as downloaded, the result's
// bars, table and map, a stop, a failure, the remembered folder of
// references, and files dropped on it. The dialogs and the error box are
// answered by the test; a screenshot of the result is written for a
// person to look at (MATCH_WINDOW_SCREENSHOT).
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <memory>
#include <optional>

#include "MatchWindowQt.h"
#include "ui_fakes.h"

namespace {

// The town level and the block level of the workbook's addresses, as
// CSV files of the published layouts (in UTF-8 here: the reading finds
// the encoding).
void WriteReferences(const QString& folder) {
  // The three towns cover different cases: 霞が関一丁目 and 安里一丁目 also have a row in blocks.csv, while
  // 四番町 has none, so an address there can be matched no finer than the town.
  WriteFile(folder + "/town.csv",
            QStringLiteral(
                "\"都道府県コード\",\"都道府県名\",\"市区町村コード\","
                "\"市区町村名\",\"大字町丁目コード\",\"大字町丁目名\",\"緯度\","
                "\"経度\",\"原典資料コード\",\"大字・字・丁目区分コード\"\r\n"
                "\"13\",\"東京都\",\"13101\",\"千代田区\",\"131010001001\","
                "\"霞が関一丁目\",\"35.675000\",\"139.750000\",\"3\",\"2\"\r\n"
                "\"13\",\"東京都\",\"13101\",\"千代田区\",\"131010002000\","
                "\"四番町\",\"35.689000\",\"139.737000\",\"3\",\"1\"\r\n"
                "\"47\",\"沖縄県\",\"47201\",\"那覇市\",\"472010001001\","
                "\"安里一丁目\",\"26.217000\",\"127.697000\",\"3\",\"2\"\r\n")
                .toUtf8());
  // Each block lies slightly off its town's point, 霞が関一丁目 at 35.675100 against 35.675000, so a
  // coordinate shows which of the two files it came from.
  WriteFile(folder + "/blocks.csv",
            QStringLiteral(
                "\"都道府県名\",\"市区町村名\",\"大字・丁目名\","
                "\"小字・通称名\",\"街区符号・地番\",\"座標系番号\",\"Ｘ座標\","
                "\"Ｙ座標\",\"緯度\",\"経度\",\"住居表示フラグ\","
                "\"代表フラグ\",\"更新前履歴フラグ\",\"更新後履歴フラグ\"\r\n"
                "\"東京都\",\"千代田区\",\"霞が関一丁目\",\"\",\"1\",\"9\",\"-"
                "36000.0\",\"-6000.0\",\"35.675100\",\"139.750100\",\"1\","
                "\"1\",\"0\",\"0\"\r\n"
                "\"沖縄県\",\"那覇市\",\"安里一丁目\",\"\",\"7\",\"15\","
                "\"24000.0\",\"-3000.0\",\"26.217700\",\"127.697700\",\"1\","
                "\"1\",\"0\",\"0\"\r\n")
                .toUtf8());
}

// Looks through all descendants of the window by type and object name, so renaming a widget or
// changing its class breaks the tests that ask for it. A miss ends the whole test program through
// qFatal, which is why callers use the result without a null check. The window keeps ownership.
template <typename T>
T* Find(QWidget& window, const char* name) {
  T* widget = window.findChild<T*>(QString::fromLatin1(name));
  if (widget == nullptr) qFatal("no widget %s", name);
  return widget;
}

void WaitForRun(TMatchF& window) {
  // The macro keeps the event loop turning while it polls, so what the run reports to the window
  // can arrive; a plain blocking wait would hold that up. After 30 seconds it records a failure
  // and returns from this helper only.
  QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 30000);
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Each one builds its own folder, fakes and
// window, so they share no state and their order does not matter.
class MatchWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void aWorkbookWithItsAddressInThreeColumns() {
    QTemporaryDir dir;
    WriteReferences(dir.path());
    const QString list = dir.filePath("施設一覧.xlsx");
    // The list is copied because the output is proposed beside it, and that has to land in the
    // temporary folder rather than among the test data.
    QFile::copy(QStringLiteral(VARNOLT_TEST_DATA "/workbooks/libreoffice.xlsx"),
                list);
    // The window and the test hold the same fakes, so the test can set an answer beforehand and
    // read the recorded errors afterwards.
    auto dialogs = std::make_shared<FakeDialogs>();
    auto errors = std::make_shared<FakeErrors>();
    // Nothing here creates the settings subfolder, so the check of the remembered folder at the
    // end also depends on saving being able to make it.
    const QString settings = dir.filePath("settings/match-window.conf");
    TMatchF window(dialogs, errors, settings.toStdString());
    window.show();
    // The answer has to be in place before the click, since the click is what asks for a file.
    dialogs->answer = QStringList{list};
    QTest::mouseClick(Find<QPushButton>(window, "BrowseList"), Qt::LeftButton);
    // The preview, and the proposed output beside the list.
    auto* preview = Find<QTableWidget>(window, "Preview");
    QCOMPARE(preview->columnCount(), 11);
    QCOMPARE(preview->horizontalHeaderItem(3)->text(),
             QStringLiteral("都道府県"));
    QCOMPARE(preview->item(0, 5)->text(), QStringLiteral("霞が関１－１－１"));
    QCOMPARE(Find<QLineEdit>(window, "OutputName")->text(),
             dir.filePath("施設一覧_位置.xlsx"));
    // No column is named with 住所: the three are chosen in order.
    Find<QComboBox>(window, "Address1")
        ->setCurrentText(QStringLiteral("都道府県"));
    Find<QComboBox>(window, "Address2")
        ->setCurrentText(QStringLiteral("市区町村"));
    Find<QComboBox>(window, "Address3")->setCurrentText(QStringLiteral("番地"));
    window.addReference(dir.filePath("town.csv"));
    window.addReference(dir.filePath("blocks.csv"));
    QTest::mouseClick(Find<QPushButton>(window, "Run"), Qt::LeftButton);
    WaitForRun(window);
    // Checked before the output file, so that a failed run shows its own message instead of just a
    // missing file.
    QVERIFY2(errors->texts.isEmpty(), qPrintable(errors->texts.join('\n')));
    QVERIFY(QFile::exists(dir.filePath("施設一覧_位置.xlsx")));
    // The bars: 2 at the block, 1 at the town, 1 (the empty row) none.
    auto* status = Find<QLabel>(window, "Status");
    QVERIFY2(status->text().contains(QStringLiteral("4 行")),
             qPrintable(status->text()));
    auto* notPlaced = Find<QTableWidget>(window, "NotPlaced");
    // The row matched only as far as its town counts as placed here, so of the four rows just the
    // one with the empty address is listed.
    QCOMPARE(notPlaced->rowCount(), 1);
    QCOMPARE(notPlaced->item(0, 0)->text(), QStringLiteral("4"));
    QCOMPARE(notPlaced->item(0, 2)->text(), QStringLiteral("住所が空です"));
    QVERIFY(Find<QPushButton>(window, "OpenOutput")->isEnabled());
    // The folder of the references is remembered for the next window.
    TMatchF next(dialogs, errors, settings.toStdString());
    auto* references = Find<QListWidget>(next, "References");
    // Two files were added from one folder, yet the new window lists a single entry: the folder
    // itself.
    QCOMPARE(references->count(), 1);
    QCOMPARE(references->item(0)->text(), dir.path());
    const QByteArray shot = qgetenv("MATCH_WINDOW_SCREENSHOT");
    if (!shot.isEmpty()) window.grab().save(QString::fromLocal8Bit(shot));
  }

  void aStopAndAFailureLeaveTheOutputAsItWas() {
    QTemporaryDir dir;
    WriteReferences(dir.path());
    QByteArray rows = "住所\r\n";
    // The list is this long so that the run is still under way when Stop is clicked straight after
    // Run.
    for (int i = 0; i < 200000; ++i) rows += "東京都千代田区霞が関1-1\r\n";
    WriteFile(dir.filePath("list.csv"), rows);
    // An output with known bytes is there beforehand, so a run that replaces, empties or deletes
    // it is noticed.
    WriteFile(dir.filePath("list_位置.xlsx"), "earlier");
    auto dialogs = std::make_shared<FakeDialogs>();
    auto errors = std::make_shared<FakeErrors>();
    TMatchF window(dialogs, errors, std::string());
    window.setList(dir.filePath("list.csv"));
    QCOMPARE(Find<QComboBox>(window, "Address1")->currentText(),
             QStringLiteral("住所"));
    window.addReference(dir.filePath("town.csv"));
    QTest::mouseClick(Find<QPushButton>(window, "Run"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(window, "Stop"), Qt::LeftButton);
    WaitForRun(window);
    QVERIFY(Find<QLabel>(window, "Status")
                ->text()
                .contains(QStringLiteral("中止")));
    QCOMPARE(ReadFile(dir.filePath("list_位置.xlsx")), QByteArray("earlier"));
    // A stop is the user's own choice and raises no error box. This also makes the count of 1
    // below belong to the second run alone.
    QVERIFY(errors->texts.isEmpty());
    // A reference that is no location file: the run's own message.
    window.addReference(dir.filePath("list.csv"));
    QTest::mouseClick(Find<QPushButton>(window, "Run"), Qt::LeftButton);
    WaitForRun(window);
    QCOMPARE(errors->texts.size(), 1);
    QCOMPARE(ReadFile(dir.filePath("list_位置.xlsx")), QByteArray("earlier"));
  }

  void pointsNamedTheOtherWay() {
    QTemporaryDir dir;
    WriteReferences(dir.path());
    // The first point is exactly that of block 1 in blocks.csv. The second is about 0.175 degrees
    // south and 0.15 east of it, far from every reference row.
    WriteFile(dir.filePath("地点.csv"),
              "No,緯度,経度\r\n1,35.675100,139.750100\r\n2,35.5,139.9\r\n");
    auto dialogs = std::make_shared<FakeDialogs>();
    auto errors = std::make_shared<FakeErrors>();
    TMatchF window(dialogs, errors, std::string());
    window.setList(dir.filePath("地点.csv"));
    auto* direction = Find<QComboBox>(window, "Direction");
    direction->setCurrentIndex(1);
    // QComboBox sends activated only when a user picks an entry, not on setCurrentIndex, so the
    // signal is raised by hand after the index is set.
    QMetaObject::invokeMethod(direction, "activated", Q_ARG(int, 1));
    // The point's columns by their names, and the output named for it.
    QCOMPARE(Find<QComboBox>(window, "Address1")->currentText(),
             QStringLiteral("緯度"));
    QCOMPARE(Find<QComboBox>(window, "Address2")->currentText(),
             QStringLiteral("経度"));
    QCOMPARE(Find<QLineEdit>(window, "OutputName")->text(),
             dir.filePath("地点_住所.xlsx"));
    window.addReference(dir.filePath("town.csv"));
    window.addReference(dir.filePath("blocks.csv"));
    QTest::mouseClick(Find<QPushButton>(window, "Run"), Qt::LeftButton);
    WaitForRun(window);
    QVERIFY2(errors->texts.isEmpty(), qPrintable(errors->texts.join('\n')));
    QVERIFY(QFile::exists(dir.filePath("地点_住所.xlsx")));
    auto* notPlaced = Find<QTableWidget>(window, "NotPlaced");
    QCOMPARE(notPlaced->rowCount(), 1);
    // Only the far point is listed, and its text names 霞が関一丁目, the nearest town in the references.
    QVERIFY2(notPlaced->item(0, 1)->text().contains(
                 QStringLiteral("霞が関一丁目 まで")),
             qPrintable(notPlaced->item(0, 1)->text()));
  }

  void aListAndAnArchiveDropped() {
    QTemporaryDir dir;
    WriteFile(dir.filePath("顧客.csv"), "番号,所在地\r\n1,那覇市安里1-7\r\n");
    auto dialogs = std::make_shared<FakeDialogs>();
    auto errors = std::make_shared<FakeErrors>();
    TMatchF window(dialogs, errors, std::string());
    window.show();
    // The drag events keep only a pointer to this object, so it must outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.filePath("顧客.csv")),
                  QUrl::fromLocalFile(QStringLiteral(
                      VARNOLT_EXAMPLES "/fukushima-sample.zip"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    // Qt passes a drop to the widget that accepted the drag enter, so this event has to come
    // first. sendEvent returns after delivery, so the acceptance can be read at once.
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    // One drop carried both files: the CSV became the list and the archive a reference. No run is
    // started in this test.
    QCOMPARE(Find<QLineEdit>(window, "ListName")->text(),
             dir.filePath("顧客.csv"));
    QCOMPARE(Find<QComboBox>(window, "Address1")->currentText(),
             QStringLiteral("所在地"));
    auto* references = Find<QListWidget>(window, "References");
    QCOMPARE(references->count(), 1);
    QVERIFY(references->item(0)->text().endsWith(
        QStringLiteral("fukushima-sample.zip")));
  }
};

// Supplies main with a QApplication, which widgets need. The moc file is included after it because
// the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(MatchWindowTest)
#include "MatchWindow_test.moc"
