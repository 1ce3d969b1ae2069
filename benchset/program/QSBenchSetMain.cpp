// The settings program's application object; the framework's entry point
// (mfc_main) runs it.
#include "benchset/QSBenchSetApp.h"

CQSBenchSetApp theApp;
