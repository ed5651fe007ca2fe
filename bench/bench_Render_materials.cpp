// A level's worth of materials: 300 requests over 60 textures and 10 effects, read from a
// pack, cold (fresh managers: every file read, decoded and compiled) and warm (every
// request answered by the managers). The baselines are the plain program of the same requests
// (bench/PackedLevel.h): effects and textures by name in hash maps, made on first request
// from the pack through a plain pack reader and D3DX, the texture pair and the material
// numbered by integer keys; cold, from empty tables (checked to make the same textures,
// effects and materials), warm, every request found.
#include "BaselineRatio.h"
#include "bench/PackedLevel.h"
#include "tests/Render/ResourceManagers.h"

#include "Render/CPEffectManager.h"
#include "Render/CPMaterialManager.h"
#include "Render/CPTextureManager.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int TextureCount = 60;
constexpr int EffectCount = 10;
constexpr int RequestCount = 300;

std::string EffectText(int index) {
    return "shared float4x4 g_mViewProjection;\nshared float4 g_vLight;\nfloat time;\n"
           "texture tex0;\ntexture tex1;\nfloat4 tint = float4(" + std::to_string(index) + ", 1, 1, 1);\n"
           "sampler s0 = sampler_state { Texture = <tex0>; MinFilter = Linear; };\n"
           "technique T { pass P0 { ZEnable = true; AlphaBlendEnable = false; } }\n";
}

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
std::string Numbered(const char* prefix, int i, const char* suffix) {
    std::string name = prefix;
    name += std::to_string(i);
    name += suffix;
    return name;
}

std::string TextureName(int i) { return Numbered("t", i, ".jpg"); }
std::string EffectName(int i) { return Numbered("fx", i, ".fx,shared"); }

struct Request {
    std::string effect;
    std::vector<std::string> textures;
    int type;
};

std::vector<PackFormat::Source> Members() {
    std::vector<PackFormat::Source> members;
    for (int i = 0; i < TextureCount; ++i) {
        members.push_back({"data\\textures\\" + TextureName(i), Tga(64, i)});
    }
    for (int i = 0; i < EffectCount; ++i) {
        members.push_back({"data\\effects\\fx" + std::to_string(i) + ".fx", Bytes(EffectText(i))});
    }
    return members;
}

// The game folder with its pack, the requests of a level, and the plain program's reader of
// the same pack.
class Level : public PackedLevel {
public:
    Level() : PackedLevel("bench_render_materials", Members()) {
        for (int i = 0; i < RequestCount; ++i) {
            requests.push_back({EffectName(i % EffectCount),
                                {TextureName(i % TextureCount), TextureName((i * 7 + 1) % TextureCount)},
                                i % 3});
        }
    }

    std::vector<Request> requests;
    PlainPack pack{PackPath()};
};

// The managers as the host makes them.
struct Managers : ResourceManagers {
    void Request(const std::vector<::Request>& requests) {
        for (const ::Request& r : requests) {
            benchmark::DoNotOptimize(materials.GetMaterial(r.effect, r.textures, r.type).Get());
        }
    }
};

// The plain program's requests; the sum of the material numbers, so nothing is left out.
uint64_t RequestPlainly(PlainMaterials& materials, const std::vector<Request>& requests) {
    uint64_t sum = 0;
    for (const Request& r : requests) {
        sum += materials.Material(r.effect, r.textures[0], r.textures[1], r.type);
    }
    return sum;
}

void BM_MaterialsCold(benchmark::State& state) {
    Level level;
    RunAgainstBaseline(
        state,
        [&] {
            // Deleting the resources is part of a level's life too.
            Managers managers;
            managers.Request(level.requests);
        },
        [&] {
            PlainMaterials plain(level.device, level.pack);
            benchmark::DoNotOptimize(RequestPlainly(plain, level.requests));
        });
    // Both made every texture and effect.
    PlainMaterials plain(level.device, level.pack);
    RequestPlainly(plain, level.requests);
    Managers managers;
    managers.Request(level.requests);
    if (plain.TextureCount() != managers.textures.Textures.size() || plain.EffectCount() != EffectCount ||
        plain.MaterialCount() != managers.materials.Materials.size()) {
        state.SkipWithError("the managers and the plain program made other resources");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * RequestCount);
}
BENCHMARK(BM_MaterialsCold)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MaterialsWarm(benchmark::State& state) {
    Level level;
    Managers managers;
    managers.Request(level.requests);
    PlainMaterials plain(level.device, level.pack);
    RequestPlainly(plain, level.requests);
    RunAgainstBaseline(
        state, [&] { managers.Request(level.requests); },
        [&] { benchmark::DoNotOptimize(RequestPlainly(plain, level.requests)); });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * RequestCount);
}
BENCHMARK(BM_MaterialsWarm)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
