// Seeds of the fuzz targets that are built rather than taken whole from the
// data set: the navigation block cut from a land field, a small mesh, the
// tour's text files, an input script, a profile file, dialog templates,
// effect files whose tracks animate force fields and particle words,
// effect files that crowd one depth of the draw list, effect files whose
// spawner ranges start at the top of int, and the bytes after an effect
// block that choose how the effect target runs it.
// The corpus writer (tools/fuzz) writes them; a test feeds each to the
// reader its target calls.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

// The navigation block of a land field, exactly its length (the counts'
// records, nothing of the sections after it); empty when the field has none
// or its counts run past the file.
Bytes NavMeshBlockOfLandField(const Bytes& field);
// A small mesh (a ring of walkable cells round a blocked one): quick to load
// and to search, so that mutations reach the path queries many times a
// second where the town's mesh takes a third of a second per input.
Bytes SmallNavMeshBlock();

// An input script with a line of each kind.
std::string InputScriptSeed();

// The tour's text files by name: the NPC tables and an action script.
std::map<std::string, std::string> TourTextSeeds();

// A profile file with the values the programs read (window choice, sound
// settings) in each value form.
std::string ProfileSeed();

// Dialog templates in the binary resource format: a dialog with a font and
// controls of each predefined class the stand-in has (buttons, statics,
// drop-down lists), and one without a font whose controls name their
// classes.
std::vector<Bytes> DialogTemplateSeeds();

// Effect files ("VSEF", one particle-system element each) by name, whose
// tracks write what the demo effects' tracks leave alone: a file for each
// base force-field kind 1..9 with tracks on that kind's parameters (the
// noise kinds' octave count and input bits among them), one with a
// weighted 4-D noise field, and a file for each drawn pool kind (0, 1, 2 and
// the trails 4..6) with tracks on the particle's draw item header, a
// trail's callback words and ring indices, and attribute words. Each field
// is named by a vector source of the pool's motion, so the noise loops run.
// The values written are the ones the words already hold or small ones in
// range; mutation finds the others.
std::map<std::string, Bytes> EffectTrackSeeds();

// Effect files of one emission of billboards all at the origin, so that
// one depth bucket of the draw list takes them all: 28,672 (28 x 1024) and
// 43,008 (42 x 1024, all the effect heap holds) particles alive from the
// first update on.
std::map<std::string, Bytes> EffectCrowdSeeds();

// Effect files of billboards whose spawner's texture range (one file) or
// frame range (the other) has its base at 0x7FFFFFFF and no random part,
// over a template of texture index 0xFFFF and frame 1: the sums the
// particle header makes run past the top of int.
std::map<std::string, Bytes> EffectRangeSeeds();

// The bytes the effect target reads after a block (past the length its
// header gives) to choose how it runs it, by name: the wakes' parameter
// sets, a burst-point start, the manager's bursts into a shared instance
// (at a matrix, towards a point from a matrix and from a position, the
// lightning's parameter), a colour, the sea scene's landmark slots (their
// night and day cycle with a slot left without copies; full lists on three
// slots with the middle one destroyed; days of short frames), and the
// commands the game never sends (the spawners' texture and frame ranges,
// the containers' texture base, bursts into spawners). The corpus writer
// appends one of them to each effect block of the data set in turn.
std::vector<std::pair<std::string, Bytes>> EffectRunChoices();

}  // namespace datagen
