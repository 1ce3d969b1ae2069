// The benchmark program: the process-wide objects in their order, then the
// framework's entry point (mfc_main) runs the application object.
#include "app/QSOnlineApp.h"
#include "app/tour/TourService.h"

namespace {

// The device requirements exist before the application object, so they are
// destroyed after it.
const bool g_requirementsReady = (GetDeviceRequirement(), GetDisplayModeRequirement(), true);

// The services of the subsystems above the framework, installed before the
// application object starts.
const bool g_servicesInstalled = (GetFrameServices().tour = &GetTourService(), true);

CQSOnlineApp theApp;

}  // namespace
