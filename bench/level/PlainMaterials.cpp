/*
 * Keeps one material state alive across loads and answers a load's material set-up from it.
 * Materials returns a single static instance. LookAtTextures relists the Data/Textures names only
 * when the folder's modification time changes. SetUpMaterials builds a key per section and looks
 * it up in the tables, adding new entries. Calling LookAtTextures first lets the fire-texture
 * checks see current names.
 */
#include "bench/level/PlainMaterials.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

namespace plain_level {

PlainMaterials& Materials() {
    static PlainMaterials materials;
    return materials;
}

void LookAtTextures(PlainMaterials& materials) {
    struct stat info {};
    // When stat fails, the names from before stay as they are.
    if (stat("Data/Textures", &info) != 0) return;
    // Relisting is skipped only when the time matches and names exist, so an empty set, as on the
    // first call, always forces a listing.
    if (info.st_mtim.tv_sec == materials.FolderTime.tv_sec && info.st_mtim.tv_nsec == materials.FolderTime.tv_nsec &&
        !materials.Textures.empty()) {
        return;
    }
    materials.FolderTime = info.st_mtim;
    materials.Textures.clear();
    if (DIR* folder = opendir("Data/Textures")) {
        while (const dirent* entry = readdir(folder)) materials.Textures.insert(LowerText(entry->d_name));
        closedir(folder);
    }
}

namespace {

size_t MaterialFor(PlainMaterials& materials, const std::string& key) {
    // A new key gets the table's size before insertion, and a known key keeps its index. For
    // example, on an empty table, key A gives 0, key B gives 1, and A again gives 0.
    return materials.Table.try_emplace(key, materials.Table.size()).first->second;
}

}  // namespace

size_t SetUpMaterials(PlainMaterials& materials, const PlainDescription& description, int typeBase) {
    size_t found = 0;
    std::string key;
    for (const auto& [node, entries] : description.Sections) {
        auto value = [&entries](std::string_view name) -> const std::string* {
            for (const auto& [k, v] : entries) {
                if (k == name) return &v;
            }
            return nullptr;
        };
        const std::string* effect = value("effectfile");
        const std::string* first = value("texturefile1");
        // The key takes the form effect|tex1[|tex2...]#type. For example, "a.fx", "b.tga", type
        // "3" and base 20 give "a.fx|b.tga#23".
        key.assign(effect != nullptr ? *effect : std::string());
        key += '|';
        if (first != nullptr) key += *first;
        for (const char* more : {"texturefile2", "texturefile3", "texturefile4"}) {
            if (const std::string* texture = value(more)) {
                key += '|';
                key += *texture;
            }
        }
        const std::string* type = value("type");
        key += '#';
        key += std::to_string((type != nullptr ? std::atoi(type->c_str()) : 0) + typeBase);
        found += MaterialFor(materials, key);
        if (effect != nullptr && *effect == "holey.fx") found += MaterialFor(materials, "holey_shadow.fx" + key);
        const std::string texture = first != nullptr ? *first : std::string();
        // The first texture is cut at its first dot and "_fire.tga" is added, so "b.tga" is
        // checked as "b_fire.tga".
        found += materials.Textures.count(texture.substr(0, texture.find('.')) + "_fire.tga");
        if (value("vertexeffect") == nullptr) {
            // Only sections without a vertex effect look up buffers, keyed by the description's
            // head followed by the node name.
            found += materials.MeshBuffers.try_emplace(description.Head + node, materials.MeshBuffers.size()).first->second;
        }
    }
    return found;
}

}  // namespace plain_level
