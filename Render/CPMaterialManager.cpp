/*
 * Answers material requests in two layers. GetMaterial spells the type, effect name and texture
 * names into one string key and looks it up in requests; on a miss, Make asks the effect and
 * texture managers for their shared effect and texture block and finds or creates the material by
 * the (type, effect, block) key in index. The request cache is dropped whenever either manager
 * instance or its generation differs from what it was built under. Every material made is kept in
 * Materials and deleted with the manager.
 */
#include "Render/CPMaterialManager.h"

#include "Render/CPEffectManager.h"
#include "Render/CPTextureManager.h"
#include "platform/files/HostFiles.h"

CPMaterialManager* CPMaterialManager::Instance = nullptr;

CPMaterialManager* GetMaterialManager() { return CPMaterialManager::Instance; }

size_t CPMaterialManager::KeyHash::operator()(const Key& key) const {
    const std::hash<const void*> pointer;
    // Collisions only cost extra comparisons: Key's operator== still compares all three fields.
    return pointer(key.Effect) * 31u + pointer(key.Block) * 7u + static_cast<size_t>(key.Type);
}

CPMaterialManager::~CPMaterialManager() {
    // index and requests hold the same raw pointers, so only this list deletes them.
    for (CPMaterial* material : Materials) {
        delete material;
    }
}

namespace {

// Length first, as four bytes, then the bytes: texture names {"ab", "c"} and {"a", "bc"} give
// different keys because their lengths differ.
void AppendPiece(std::string& key, const void* data, size_t size) {
    const auto length = static_cast<uint32_t>(size);
    key.append(reinterpret_cast<const char*>(&length), sizeof(length));
    key.append(static_cast<const char*>(data), size);
}

}  // namespace

CPtr<CPMaterial> CPMaterialManager::GetMaterial(const std::string& effectName,
                                                const std::vector<std::string>& textureNames, int type) {
    CPEffectManager* effects = CPEffectManager::Instance;
    CPTextureManager* textures = CPTextureManager::Instance;
    if (effects == nullptr || textures == nullptr) {
        return CPtr<CPMaterial>();
    }
    // Checked on every call, before any look-up, so a stale cached pointer is never returned.
    if (requestEffects != effects || requestTextures != textures || effectGeneration != effects->Generation ||
        textureGeneration != textures->Generation) {
        requests.clear();
        requestEffects = effects;
        requestTextures = textures;
        effectGeneration = effects->Generation;
        textureGeneration = textures->Generation;
    }
    // Each piece with its length first, so no two requests spell the same key.
    requestKey.clear();
    // The type goes first, so the same names under another type spell another key.
    AppendPiece(requestKey, &type, sizeof(type));
    AppendPiece(requestKey, effectName.data(), effectName.size());
    for (const std::string& name : textureNames) {
        AppendPiece(requestKey, name.data(), name.size());
    }
    if (const auto known = requests.find(requestKey); known != requests.end()) {
        return CPtr<CPMaterial>(known->second);
    }
    CPtr<CPMaterial> material = Make(effectName, textureNames, type);
    // Loading may have let go of something (a texture that failed and was deleted).
    if (effectGeneration == effects->Generation && textureGeneration == textures->Generation) {
        // Otherwise the material is still returned, but the same request goes through Make again
        // next time.
        requests.emplace(requestKey, material.Get());
    }
    return material;
}

CPtr<CPMaterial> CPMaterialManager::Make(const std::string& effectName, const std::vector<std::string>& textureNames,
                                         int type) {
    // The effect's and the textures' files (each looked for on disk, then in the packs): one
    // look at the folders' changes and the working directory.
    const HostFiles::Batch batch;
    CPtr<CPEffect> effect = CPEffectManager::Instance->GetEffect(effectName);
    CPtr<CPTextureBlock> block = CPTextureManager::Instance->GetTextureBlock(textureNames);
    const Key key{type, effect.Get(), block.Get()};
    // Different names that resolve to the same effect and block objects land on the same material
    // here.
    if (const auto found = index.find(key); found != index.end()) {
        return CPtr<CPMaterial>(found->second);
    }
    auto* material = new CPMaterial(type, effect, block);
    Materials.push_back(material);
    index.emplace(key, material);
    return CPtr<CPMaterial>(material);
}
