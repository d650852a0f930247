// The matching window 「住所から位置を求める」 on Qt: the list and its
// preview, the address columns, the references, the output, the run with
// its progress and 中止, and the result (bars by level, the rows not
// placed, a small map, 開く buttons), either way: from addresses to
// points, or from points to addresses. Its widgets carry object names
// (ListName, Sheet, Preview, Direction, Address1 ..., References, OutputKind,
// OutputName, Run, Stop, Chart, NotPlaced, Map, OpenOutput, OpenFolder) by
// which tests and accessibility tools find them.
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "MatchWindow.h"
#include "UiSeams.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class LevelChart;
class PointMap;

class TMatchF : public QWidget {
  Q_OBJECT

 public:
  // `settingsFile`: where the last folder of references is remembered
  // (matchwindow::SettingsFile() by default; empty for none).
  explicit TMatchF(std::shared_ptr<FileDialogs> dialogs = nullptr,
                   std::shared_ptr<ErrorDisplay> errors = nullptr,
                   std::string settingsFile = matchwindow::SettingsFile(),
                   QWidget* parent = nullptr);
  ~TMatchF() override;
  Q_DISABLE_COPY_MOVE(TMatchF)

  // The list `path` (the platform's bytes), as if chosen or dropped.
  void setList(const QString& path);
  void addReference(const QString& path);
  bool running() const { return run_ != nullptr; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void createControls();
  void chooseList();
  void chooseSheet();
  void chooseOutput();
  void addReferenceFiles();
  void addReferenceFolder();
  void removeReference();
  void outputKindChanged();
  void start();
  void tick();
  void finish();
  void showPreview();
  void showColumns();

  std::shared_ptr<FileDialogs> dialogs_;
  std::shared_ptr<ErrorDisplay> errors_;
  std::string settingsFile_;
  matchwindow::ListPreview preview_;
  std::unique_ptr<matchwindow::BackgroundMatch> run_;
  matchwindow::MatchResultView result_;
  QTimer timer_;
  bool closeAsked_ = false;

  QLineEdit* listName_ = nullptr;
  QComboBox* sheet_ = nullptr;
  QLabel* sheetLabel_ = nullptr;
  QTableWidget* preview_table_ = nullptr;
  QComboBox* direction_ = nullptr;  // 住所 → 位置, or 位置 → 住所
  QLabel* addressLabel_ = nullptr;
  std::array<QComboBox*, 3> address_{};
  QListWidget* references_ = nullptr;
  QComboBox* outputKind_ = nullptr;
  QLineEdit* outputName_ = nullptr;
  QPushButton* run_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  LevelChart* chart_ = nullptr;
  QTableWidget* notPlaced_ = nullptr;
  PointMap* map_ = nullptr;
  QPushButton* openOutput_ = nullptr;
  QPushButton* openFolder_ = nullptr;
};
