// The plain level load's materials, as a load's material set-up asks for them.
#pragma once

#include "bench/level/PlainFiles.h"

#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace plain_level {

// What a load's material set-up asks for, in plain code: per section of an object's
// description (per object built), its effect, textures and type (the object's type base
// added) looked up in a table of materials made before (the engine's manager is warm too),
// the holey effect's shadow material, whether a "_fire" texture lies beside the first one
// (the textures folder's names kept, looked at again when the folder changes: one stat per
// load) and a static mesh node's shared buffers found by name.
struct PlainMaterials {
    std::unordered_map<std::string, size_t> Table;
    std::unordered_map<std::string, size_t> MeshBuffers;
    std::unordered_set<std::string> Textures;
    timespec FolderTime{};
};

// The table of materials, kept from load to load (the engine's manager is warm too).
PlainMaterials& Materials();
// The texture folder's names, listed again only when the folder changed.
void LookAtTextures(PlainMaterials& materials);
// The materials of each section of an object's description (its type base added to the
// types): a sum of what was found.
size_t SetUpMaterials(PlainMaterials& materials, const PlainDescription& description, int typeBase);

}  // namespace plain_level
