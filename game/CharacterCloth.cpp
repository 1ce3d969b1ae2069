/*
 * Holds the one registered cloth factory, which stays null until the cloth module sets one.
 */
#include "game/CharacterCloth.h"

namespace {
CharacterClothFactory g_clothFactory = nullptr;
}

void SetCharacterClothFactory(CharacterClothFactory factory) {
  g_clothFactory = factory;
}

CharacterClothFactory GetCharacterClothFactory() {
  return g_clothFactory;
}
