// The program entry: the application object, the main window, the event
// loop. Command-line arguments are not used.
#include <QApplication>

#include "VarnoltU.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  TVarnoltF VarnoltF;
  VarnoltF.show();
  return QApplication::exec();
}
