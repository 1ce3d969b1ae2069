// The seeds of the fuzz targets taken from a written data set: each data
// file a target reads (the decoded content for a file in the compressed
// container, the container itself to mwc_container), the resources inside
// the packs routed by their magic, the "PRES" packs and their entries, the
// navigation block of the town's land field, the ship effect positions found
// by id and the still-image families; each effect block also once more with
// one of the choices of how the effect target runs it (EffectRunChoices in
// FuzzSeeds.h, in turn) after it. The corpus writer (tools/fuzz) writes
// them into one folder per target; a test feeds each to its target's reader.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

// Called once per seed with its target, a name unique within the target and
// its bytes.
using SeedSink = std::function<void(const std::string& target, const std::string& name, const Bytes& bytes)>;

// Sorts the files of the data set under `dataset` to their targets. Seeds
// that are empty or larger than `maxSize` bytes are left out. The data
// files of the list that are not in the set are named in `missing`.
void SortDataSetSeeds(const std::filesystem::path& dataset, std::size_t maxSize, const SeedSink& add,
                      std::vector<std::string>* missing = nullptr);

}  // namespace datagen
