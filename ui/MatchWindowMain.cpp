// The matching window's program: the application object, the window, the
// event loop. A file named on the command line (as a desktop's "open
// with" gives it) is the list.
#include <QApplication>
#include <QStringList>

#include "MatchWindowQt.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  TMatchF window;
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) window.setList(arguments.at(1));
  window.show();
  return QApplication::exec();
}
