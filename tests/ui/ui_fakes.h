// What the windows' tests answer for the desktop: the file dialogs and the
// message boxes, which record what they were asked; and files written and
// read whole.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <optional>
#include <vector>

#include "UiSeams.h"

namespace {

class FakeDialogs : public FileDialogs {
 public:
  std::optional<QStringList> answer;
  std::vector<FileDialogRequest> requests;
  std::optional<QStringList> choose(QWidget* /*parent*/,
                                    const FileDialogRequest& request) override {
    requests.push_back(request);
    return answer;
  }
};

class FakeErrors : public ErrorDisplay {
 public:
  QStringList captions;
  QStringList texts;
  QStringList details;
  QStringList warnings;
  void showError(QWidget* /*parent*/, const QString& caption,
                 const QString& text, const QString& detail) override {
    captions << caption;
    texts << text;
    details << detail;
  }
  void showWarning(QWidget* /*parent*/, const QString& caption,
                   const QString& text) override {
    captions << caption;
    warnings << text;
  }
};

void WriteFile(const QString& name, const QByteArray& bytes) {
  QFile f(name);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace
