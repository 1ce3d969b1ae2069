/*
 * Keeps the installed main scene and name-balloon query in two file-level pointers; setters
 * overwrite them, getters return them, null until set.
 */
#include "game/GameMainScene.h"

namespace {
IGameMainScene* g_mainScene = nullptr;
INameBalloonQuery* g_balloons = nullptr;
}  // namespace

IGameMainScene* GetGameMainScene() {
  return g_mainScene;
}

void SetGameMainScene(IGameMainScene* scene) {
  g_mainScene = scene;
}

INameBalloonQuery* GetNameBalloonQuery() {
  return g_balloons;
}

void SetNameBalloonQuery(INameBalloonQuery* query) {
  g_balloons = query;
}
