// The entry point of a framework program: runs the application object that
// the program defines as a static object.
#include "platform/mfc/WinApp.h"

int main(int argc, char** argv) {
  return AfxWinMain(argc, argv);
}
