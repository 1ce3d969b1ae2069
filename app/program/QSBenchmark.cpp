// The benchmark program: the process-wide objects in their order, then the
// framework's entry point (mfc_main) runs the application object.
#include "app/QSOnlineApp.h"
#include "app/tour/CompiledTours.h"
#include "app/tour/TourService.h"
#include "cloth/CharacterClothObjects.h"
#include "cloth/ClothDeviceData.h"
#include "core/ResourceManager.h"
#include "effect/EffectData.h"
#include "game/GameService.h"
#include "game/ShipEffectPosition.h"
#include "land/scene/LandScene.h"
#include "ocean/QSOceanEnvironment.h"
#include "ocean/scene/SeaScene.h"
#include "platform/win32/Sdl.h"
#include "sky/SkyTourWeather.h"
#include "sound/SoundFacadeService.h"
#include "ui/UiService.h"

namespace {

// The device requirements exist before the application object, so they are
// destroyed after it.
const bool g_requirementsReady = (GetDeviceRequirement(), GetDisplayModeRequirement(), true);

// The window toolkit and the warning messages, installed before the
// application object exists and removed after it is gone.
CUiService g_uiService;
const bool g_uiInstalled = (g_uiService.Install(), true);

// Unattended runs raise a warning with "hook warning TEXT" in the input
// script, as the game raises one, so that the scenes' handling of it can be
// tested. Only a script runs it.
bool RaiseScriptedWarning(HWND, const std::string& text) {
  IWarningService* warnings = GetFrameServices().warnings;
  if (warnings == nullptr) return false;
  std::u16string wide(text.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), wide.data(),
                                    static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  warnings->ShowWarning(wide);
  return true;
}
const bool g_warningHookInstalled = (win32::SetScriptHook("warning", &RaiseScriptedWarning), true);

// The benchmark tour with its compiled-in lists and tables, installed before
// the application object starts.
const bool g_tourInstalled = (InstallCompiledTours(), GetFrameServices().tour = &GetTourService(), true);

// The game core: its data loads at the 3D start; the tour's actions find
// their characters through it.
const bool g_gameInstalled = (InstallGameServices(), true);

// Effect data (resource type 4), registered when the device starts.
CEffectDataCreator g_effectDataCreator;
const bool g_effectsInstalled = (GetFrameServices().resourceCreators[kResourceEffectData] = &g_effectDataCreator, true);

// The tour's weather schedule writes the shared weather state.
CSkyTourWeather g_skyWeather;
const bool g_weatherInstalled = (GetTourWorld().weather = &g_skyWeather, true);

// Ship effect positions (resource type 5), registered with them.
CShipEffectPositionCreator g_shipPositionCreator;
const bool g_shipPositionsInstalled =
    (GetFrameServices().resourceCreators[kResourceShipEffectPositions] = &g_shipPositionCreator, true);

// Cloth and hair data (resource type 3); it outlives the application object,
// whose resource table hands its resources back to it. The town's
// characters make their cloth through the character factory.
CClothSimDataCreator g_clothDataCreator;
const bool g_clothInstalled = (GetFrameServices().resourceCreators[kResourceClothData] = &g_clothDataCreator,
                               SetCharacterClothFactory(&CreateCharacterClothManager), true);

// Sound: music and effects through the sound facade, for the frame, the
// scenes, the game state and the options pages; the device opens at the 3D
// start and closes at exit.
CSoundFacadeService g_soundService;
const bool g_soundInstalled = (SetSoundService(&g_soundService), SetSoundSwitches(&g_soundService), true);

// The tour scenes: the harbour town (scene 2) and the sea (scene 3).
const bool g_scenesRegistered = (CQSOnlineApp::RegisterTourSceneClass(2, RUNTIME_CLASS(CLandScene)),
                                 CQSOnlineApp::RegisterTourSceneClass(3, RUNTIME_CLASS(CSeaScene)), true);

CQSOnlineApp theApp;

// The cloth and hair creators build their buffers on the application's device.
const bool g_clothDevice = (g_clothDataCreator.SetDevice(&theApp.GetDevice()), true);

// The oceans read their data texture through the application's texture
// creator and their wave textures from its resources.
const bool g_oceanInstalled = (GetOceanServices().textureCreator = &theApp.GetTextureCreator(),
                               GetOceanServices().resources = &theApp.GetResourceManager(), true);

}  // namespace
