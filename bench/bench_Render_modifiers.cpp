// The texture modifiers over 10 000 vertices, as a render object writes them every frame.
//
// BM_Modifier/N (x_baseline) against a plain program of the same work: its own clock per
// kind, advanced by the frame time as the modifier's is, and one plain loop per kind that
// copies each vertex and changes its field; both sides' vertices are compared bit for bit
// before and after the run. BM_ModifierAgainstCopy/N (x_floor) against a bare memcpy of the
// same vertices, what writing them without any change costs.
#include "BaselineRatio.h"

#include "Render/CPTextureModifier.h"
#include "core/FrameTime.h"
#include "platform/win32/CrtRand.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int VertexCount = 10000;
constexpr uint32_t Seed = 1234;

enum class KindId { Environment, Fade, MovingTex, Flick, Anim };

struct Kind {
    KindId id;
    const char* keyword;
    std::vector<std::string> args;
    float a, b, c;  // the arguments as numbers
};

const Kind Kinds[] = {
    {KindId::Environment, "environment", {"4"}, 4.0f, 0.0f, 0.0f},
    {KindId::Fade, "fade", {"0.01"}, 0.01f, 0.0f, 0.0f},
    {KindId::MovingTex, "movingtex", {"0.5", "-0.25"}, 0.5f, -0.25f, 0.0f},
    {KindId::Flick, "flick", {"3", "100", "200"}, 3.0f, 100.0f, 200.0f},
    {KindId::Anim, "anim", {"4", "2", "8"}, 4.0f, 2.0f, 8.0f},
};

// The plain program: the state each kind keeps from frame to frame and its loop.
class PlainModifier {
public:
    // start: the number the game's generator gave the modifier (moving and flickering kinds).
    PlainModifier(const Kind& kind, float start) : kind(kind) {
        offsetU = start * kind.a;
        offsetV = start * kind.b;
        time = kind.id == KindId::Flick ? start : 0.0f;
    }

    void Apply(CPVertex* out, const CPVertex* in, int count, float seconds) {
        switch (kind.id) {
        case KindId::Environment:
            for (int i = 0; i < count; ++i) {
                out[i] = in[i];
                out[i].U2 = in[i].Position.x / kind.a + in[i].Normal.x * 0.5f;
                out[i].V2 = in[i].Position.y / kind.a + in[i].Normal.y * 0.5f;
            }
            break;
        case KindId::Fade: {
            fade = std::clamp(fade - seconds * kind.a, 0.0f, 255.0f);
            const uint32_t diffuse = static_cast<uint32_t>(fade) << 24 | 0x00FFFFFFu;
            for (int i = 0; i < count; ++i) {
                out[i] = in[i];
                out[i].Diffuse = diffuse;
            }
            break;
        }
        case KindId::MovingTex: {
            offsetU = Wrap(offsetU + seconds * kind.a);
            offsetV = Wrap(offsetV + seconds * kind.b);
            for (int i = 0; i < count; ++i) {
                out[i] = in[i];
                out[i].U += offsetU;
                out[i].V += offsetV;
            }
            break;
        }
        case KindId::Flick: {
            // Between low and high around their middle (the middle's whole part above low).
            const float amplitude = (kind.c - kind.b) * 0.5f;
            const float centre = static_cast<float>(static_cast<int>(amplitude) + static_cast<int>(kind.b));
            time += seconds;
            const float value = std::clamp(std::sin(time * kind.a) * amplitude + centre, 0.0f, 255.0f);
            const float scale = static_cast<float>(static_cast<int>(value)) * 0.003921569f;
            for (int i = 0; i < count; ++i) {
                out[i] = in[i];
                const auto alpha = static_cast<uint32_t>(static_cast<float>(in[i].Diffuse >> 24) * scale);
                out[i].Diffuse = (alpha & 0xFFu) << 24 | 0x00FFFFFFu;
            }
            break;
        }
        case KindId::Anim: {
            // A columns x rows picture grid stepped at fps: the cell of the truncated frame.
            const int columns = static_cast<int>(kind.a);
            const int rows = static_cast<int>(kind.b);
            time += seconds;
            const int cell = static_cast<int>(std::fmod(std::trunc(double{time} * kind.c), columns * rows));
            const float scaleU = 1.0f / static_cast<float>(columns);
            const float scaleV = 1.0f / static_cast<float>(rows);
            const float u = static_cast<float>(cell % columns) / static_cast<float>(columns);
            const float v = static_cast<float>(cell / columns) / static_cast<float>(rows);
            for (int i = 0; i < count; ++i) {
                out[i] = in[i];
                out[i].U = in[i].U * scaleU + u;
                out[i].V = in[i].V * scaleV + v;
            }
            break;
        }
        }
    }

private:
    // Into [0, 1]: above 1 down by whole steps to (0, 1], below 0 up to [0, 1).
    static float Wrap(float offset) {
        if (offset > 1.0f) return offset - std::ceil(offset - 1.0f);
        if (offset < 0.0f) return offset + std::ceil(-offset);
        return offset;
    }

    const Kind& kind;
    float fade = 255.0f;
    float offsetU = 0.0f;
    float offsetV = 0.0f;
    float time = 0.0f;
};

std::vector<CPVertex> Source() {
    std::vector<CPVertex> source(VertexCount);
    for (int i = 0; i < VertexCount; ++i) {
        source[i].Position = D3DXVECTOR3(static_cast<float>(i), static_cast<float>(i % 97), 1.0f);
        source[i].Normal = D3DXVECTOR3(0.0f, 0.6f, 0.8f);
        source[i].Diffuse = 0xFF808080u;
        source[i].U = static_cast<float>(i % 13) / 13.0f;
        source[i].V = static_cast<float>(i % 7) / 7.0f;
    }
    return source;
}

void BM_Modifier(benchmark::State& state) {
    const Kind& kind = Kinds[state.range(0)];
    state.SetLabel(kind.keyword);
    // The generator's first number after the seed starts both sides.
    CrtSrand(Seed);
    const auto start = static_cast<float>(CrtRand());
    CrtSrand(Seed);
    auto modifier = CPTextureModifier::Create(kind.keyword, kind.args);
    PlainModifier plain(kind, start);
    const std::vector<CPVertex> source = Source();
    std::vector<CPVertex> destination(VertexCount);
    std::vector<CPVertex> plainDestination(VertexCount);
    FrameTime = 1.0f / 60.0f;
    const auto same = [&] {
        modifier->Apply(destination.data(), source.data(), VertexCount);
        plain.Apply(plainDestination.data(), source.data(), VertexCount, FrameTime);
        return std::memcmp(destination.data(), plainDestination.data(), VertexCount * sizeof(CPVertex)) == 0;
    };
    const bool sameBefore = same();
    RunAgainstBaseline(
        state,
        [&] {
            modifier->Apply(destination.data(), source.data(), VertexCount);
            benchmark::DoNotOptimize(destination.data());
        },
        [&] {
            plain.Apply(plainDestination.data(), source.data(), VertexCount, FrameTime);
            benchmark::DoNotOptimize(plainDestination.data());
        });
    if (!sameBefore || !same()) {
        state.SkipWithError("the modifier and the plain loop wrote different vertices");
    }
    FrameTime = 0.0f;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * VertexCount);
}
BENCHMARK(BM_Modifier)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ModifierAgainstCopy(benchmark::State& state) {
    const Kind& kind = Kinds[state.range(0)];
    state.SetLabel(kind.keyword);
    auto modifier = CPTextureModifier::Create(kind.keyword, kind.args);
    const std::vector<CPVertex> source = Source();
    std::vector<CPVertex> destination(VertexCount);
    FrameTime = 1.0f / 60.0f;
    RunAgainst(
        state, RatioKind::Floor,
        [&] {
            modifier->Apply(destination.data(), source.data(), VertexCount);
            benchmark::DoNotOptimize(destination.data());
        },
        [&] {
            std::memcpy(destination.data(), source.data(), VertexCount * sizeof(CPVertex));
            benchmark::DoNotOptimize(destination.data());
        });
    FrameTime = 0.0f;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * VertexCount);
}
BENCHMARK(BM_ModifierAgainstCopy)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
