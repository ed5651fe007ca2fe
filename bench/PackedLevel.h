// Shared by the material and scene-load benchmarks: a game folder holding one pack and the
// renderer's recording device for the engine's side, and the plain program's materials for
// the baselines' side (textures and effects made from the pack's members straight through
// D3DX on first request, then found by name; materials by effect, textures and type).
#pragma once

#include "bench/PlainPack.h"
#include "tests/TempFolder.h"

#include "Render/CPRender.h"
#include "core/PackFiles.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3dx/D3DXEffect.h"
#include "platform/d3dx/D3DXTexture.h"
#include "platform/files/HostFiles.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// An uncompressed 24-bit TGA of size x size pixels.
inline std::vector<uint8_t> Tga(int size, int seed) {
    std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(size), 0,
                              static_cast<uint8_t>(size), 0, 24, 0};
    for (int i = 0; i < size * size * 3; ++i) {
        b.push_back(static_cast<uint8_t>(i * 7 + seed));
    }
    return b;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The game folder: "level.pak" with the members and nothing else on disk, the pack added for
// the engine, and the renderer with its recording device installed.
class PackedLevel {
public:
    PackedLevel(const std::string& prefix, const std::vector<PackFormat::Source>& members)
        : folder(TempFolder::ForProcess(prefix)) {
        HostFiles::ClearCache();
        std::vector<uint8_t> pack;
        PackFormat::Encode(members, pack);
        std::ofstream(folder / "level.pak", std::ios::binary)
            .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
        PackFiles.clear();
        AddPackFile("level.pak");
        device = D3D9RecordingDevice::Create();
        render.Device = device;
        CPRender::Instance = &render;
    }
    ~PackedLevel() {
        render.ReleaseMeshBuffers();
        CPRender::Instance = nullptr;
        render.Device = nullptr;
        device->Release();
        PackFiles.clear();
        HostFiles::ClearCache();
    }
    PackedLevel(const PackedLevel&) = delete;
    PackedLevel& operator=(const PackedLevel&) = delete;

    std::string PackPath() const { return (folder / "level.pak").string(); }

    TempFolder folder;
    D3D9RecordingDevice* device = nullptr;
    CPRender render;
};

// The plain program's materials. Names are as the description spells them: a texture's or
// effect's file name, an effect's followed by ",shared" when it joins the effect pool.
class PlainMaterials {
public:
    PlainMaterials(IDirect3DDevice9* device, const PlainPack& pack) : device(device), pack(pack) {
        D3DXCreateEffectPool(&pool);
    }
    ~PlainMaterials() {
        for (IDirect3DTexture9* texture : textures) {
            if (texture != nullptr) texture->Release();
        }
        for (ID3DXEffect* effect : effects) {
            if (effect != nullptr) effect->Release();
        }
        pool->Release();
    }
    PlainMaterials(const PlainMaterials&) = delete;
    PlainMaterials& operator=(const PlainMaterials&) = delete;

    // The material's number; one or two textures (second empty for one).
    uint32_t Material(std::string_view effect, std::string_view first, std::string_view second, int type) {
        const uint32_t effectId = IdOf(effectIds, effect, [&] { return MakeEffect(effect); });
        const uint32_t firstId = IdOf(textureIds, first, [&] { return MakeTexture(first); });
        const uint32_t secondId =
            second.empty() ? UINT32_MAX : IdOf(textureIds, second, [&] { return MakeTexture(second); });
        const uint32_t block = blockIds.try_emplace(uint64_t{firstId} << 32 | secondId,
                                                    static_cast<uint32_t>(blockIds.size())).first->second;
        const uint64_t key = uint64_t{effectId} << 40 | uint64_t{block} << 8 | static_cast<uint8_t>(type);
        return materialIds.try_emplace(key, static_cast<uint32_t>(materialIds.size())).first->second;
    }

    size_t TextureCount() const { return textures.size(); }
    size_t EffectCount() const { return effects.size(); }
    size_t MaterialCount() const { return materialIds.size(); }

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    using NameTable = std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>>;

    template <class Make>
    static uint32_t IdOf(NameTable& table, std::string_view name, Make&& make) {
        if (const auto found = table.find(name); found != table.end()) return found->second;
        const uint32_t id = make();
        table.emplace(std::string(name), id);
        return id;
    }

    uint32_t MakeTexture(std::string_view name) {
        IDirect3DTexture9* texture = nullptr;
        if (pack.Read("data\\textures\\" + std::string(name.substr(0, name.find(','))), bytes)) {
            D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT,
                                                D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                D3DX_DEFAULT, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, 0, nullptr,
                                                nullptr, &texture);
        }
        textures.push_back(texture);
        return static_cast<uint32_t>(textures.size() - 1);
    }

    uint32_t MakeEffect(std::string_view name) {
        const size_t comma = name.find(',');
        const bool shared = comma != std::string_view::npos && name.substr(comma + 1) == "shared";
        ID3DXEffect* effect = nullptr;
        if (pack.Read("data\\effects\\" + std::string(name.substr(0, comma)), bytes)) {
            D3DXCreateEffect(device, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0,
                             shared ? pool : nullptr, &effect, nullptr);
        }
        if (effect != nullptr) {
            D3DXHANDLE technique = nullptr;
            effect->FindNextValidTechnique(nullptr, &technique);
            effect->SetTechnique(technique);
        }
        effects.push_back(effect);
        return static_cast<uint32_t>(effects.size() - 1);
    }

    IDirect3DDevice9* device;
    const PlainPack& pack;
    ID3DXEffectPool* pool = nullptr;
    std::vector<IDirect3DTexture9*> textures;
    std::vector<ID3DXEffect*> effects;
    NameTable effectIds;
    NameTable textureIds;
    std::unordered_map<uint64_t, uint32_t> blockIds;
    std::unordered_map<uint64_t, uint32_t> materialIds;
    std::vector<uint8_t> bytes;  // the member being read
};
