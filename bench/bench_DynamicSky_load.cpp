// Loading the test sky: the sky file parsed into records against a plain parser filling
// records of its own from the same text, and the whole load (dome, layers, cloud layers with
// their textures and effects, cloud sets, schedule) against plain reads of the same files with
// the same textures and effects created directly.
#include "bench/BaselineRatio.h"
#include "tests/DynamicSky/SkyFixtureFiles.h"
#include "tests/TempFolder.h"

#include "DynamicSky/SkyDescription.h"
#include "DynamicSky/Skyscape.h"
#include "Render/CPRender.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3dx/D3DXEffect.h"
#include "platform/d3dx/D3DXTexture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every number of every line after its label, as floats; comment lines skipped. Each line is
// read in place: strtof would skip a line end as white space, so the blanks before a number are
// skipped here, within the line. The whole load's baseline reads its other files with it.
size_t PlainParse(const std::string& text, std::vector<float>& values) {
    // Cleared first so the vector holds only this text's numbers; its capacity is kept from call
    // to call, so later calls on the same vector seldom allocate.
    values.clear();
    size_t lines = 0;
    const char* p = text.data();
    const char* const stop = p + text.size();
    while (p < stop) {
        // A last line without a line end still counts and runs to the end of the text.
        const char* end = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
        if (end == nullptr) {
            end = stop;
        }
        const char* const line = p;
        // Steps past the newline only when one was found, so p never passes stop.
        p = end + (end < stop ? 1 : 0);
        // Empty lines and any line holding "//" anywhere are dropped whole and not counted, so a
        // number before a trailing comment is never read.
        if (line == end || std::string_view(line, static_cast<size_t>(end - line)).find("//") != std::string_view::npos) {
            continue;
        }
        ++lines;
        // The label runs to the first space. A line with no space gives no values but still counts
        // as a line.
        const char* c = static_cast<const char*>(std::memchr(line, ' ', static_cast<size_t>(end - line)));
        while (c != nullptr) {
            // Blanks are skipped only up to the line's end, so a number is never taken from the
            // next line.
            while (c < end && (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\v' || *c == '\f')) {
                ++c;
            }
            if (c == end) {
                break;
            }
            char* next = nullptr;
            const float v = std::strtof(c, &next);
            // The first token that is not a number ends the line: "fog 1.5 on 2" gives only 1.5.
            if (next == c) {
                break;
            }
            values.push_back(v);
            c = next;
        }
    }
    // The count of lines read, so the caller can keep the parse from being optimised away.
    return lines;
}

// The sky file's records as plain structs, filled straight from the text: one pass over the
// lines, each value read in place where the reader stands (label skipped), names copied out.
struct PlainSkyLayer {
    // Filled in file order by PlainParseSky: angle in radians, channel zero-based, sun and ambient
    // already doubled for bright layers.
    float duration = 0, alpha = 0, angle = 0;
    int channel = 0, bright = 0;
    std::vector<D3DXVECTOR3> rings;
    D3DXVECTOR3 sun, ambient, colourA, colourB, fog;
    float fogValues[3] = {};
    std::vector<float> dayAngles, scales;
    std::vector<int> effects, advance;
};

struct PlainCloudLayer {
    D3DXVECTOR3 axis;
    float halfSize = 0, orbit = 0, phase = 0;
    std::vector<std::string> textures;
};

struct PlainSky {
    float timeScale = 0, radius = 0, height = 0;
    int startLayer = 0, segments = 0, rings = 0, cloudLayers = 0;
    D3DXVECTOR3 centre;
    std::string texture, effect, cloudEffects[2], schedule;
    std::vector<PlainSkyLayer> layers;
    std::vector<PlainCloudLayer> clouds;
    std::vector<std::string> sets;
};

// Reads a text line by line: p_ is the start of the next unread line, and at_ .. end_ is what is
// left of the current line. Next must be called before the value readers.
class PlainLines {
public:
    explicit PlainLines(const std::string& text) : p_(text.data()), stop_(text.data() + text.size()) {}

    // Moves to the next line that is neither empty nor a comment, past its label.
    void Next() {
        // With no line left, at_ == end_, so every value read after the end of the text gives zero
        // or an empty name.
        at_ = end_ = p_;
        while (p_ < stop_) {
            const char* end = static_cast<const char*>(std::memchr(p_, '\n', static_cast<size_t>(stop_ - p_)));
            if (end == nullptr) {
                end = stop_;
            }
            const char* const line = p_;
            p_ = end + (end < stop_ ? 1 : 0);
            if (line == end || std::string_view(line, static_cast<size_t>(end - line)).find("//") != std::string_view::npos) {
                continue;
            }
            const char* blank = static_cast<const char*>(std::memchr(line, ' ', static_cast<size_t>(end - line)));
            // The reader stands at the blank after the label. A line that is only a label has
            // nothing left to read.
            at_ = blank != nullptr ? blank : end;
            end_ = end;
            return;
        }
    }
    // Gives 0 once the line is used up. On a token that is not a number, strtof does not advance,
    // so at_ stays put and each later read gives 0 too.
    float Float() {
        Skip();
        if (at_ == end_) {
            return 0.0f;
        }
        char* next = nullptr;
        const float v = std::strtof(at_, &next);
        at_ = next;
        return v;
    }
    int Int() {
        Skip();
        if (at_ == end_) {
            return 0;
        }
        char* next = nullptr;
        // Base 10, cast to int without a range check.
        const long v = std::strtol(at_, &next, 10);
        at_ = next;
        return static_cast<int>(v);
    }
    std::string Name() {
        Skip();
        const char* const from = at_;
        // Stops at a space or a carriage return, so a name from a CRLF file comes out without the
        // '\r'. Tabs stay in the name.
        while (at_ < end_ && *at_ != ' ' && *at_ != '\r') {
            ++at_;
        }
        return std::string(from, static_cast<size_t>(at_ - from));
    }
    D3DXVECTOR3 Vector() {
        const float x = Float();
        const float y = Float();
        return {x, y, Float()};
    }
    float NextFloat() { Next(); return Float(); }
    int NextInt() { Next(); return Int(); }
    std::string NextName() { Next(); return Name(); }
    D3DXVECTOR3 NextVector() { Next(); return Vector(); }
    // True while any text is left, even if it is only blank or comment lines. Reads made after
    // that give zeros.
    bool More() const { return p_ < stop_; }

private:
    void Skip() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\r')) {
            ++at_;
        }
    }
    const char* p_;
    const char* const stop_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
};

// The header is fifteen lines in a fixed order. Then come the layers, the cloud layers and the set
// names, each block as long as its count from the header.
void PlainParseSky(const std::string& text, PlainSky& sky) {
    // Degrees-to-radians factor, applied to each angle as it is read: 90 becomes about 1.5708.
    constexpr float degrees = 0.0174532924f;
    PlainLines lines(text);
    sky.timeScale = lines.NextFloat();
    sky.startLayer = lines.NextInt();
    sky.radius = lines.NextFloat();
    sky.height = lines.NextFloat();
    sky.segments = lines.NextInt();
    sky.centre = lines.NextVector();
    sky.texture = lines.NextName();
    sky.effect = lines.NextName();
    sky.rings = lines.NextInt();
    // The layer and set counts only bound the loops. cloudLayers is kept, since it also sizes each
    // layer's per-cloud lists.
    const int layers = lines.NextInt();
    sky.cloudLayers = lines.NextInt();
    sky.cloudEffects[0] = lines.NextName();
    sky.cloudEffects[1] = lines.NextName();
    const int sets = lines.NextInt();
    sky.schedule = lines.NextName();
    sky.layers.reserve(static_cast<size_t>(layers));
    // A file that ends early gives fewer layers than its count. The count only reserves space and
    // is never checked.
    for (int i = 0; i < layers && lines.More(); ++i) {
        PlainSkyLayer& layer = sky.layers.emplace_back();
        layer.duration = lines.NextFloat();
        layer.alpha = lines.NextFloat();
        layer.angle = lines.NextFloat() * degrees;
        // The file counts channels from 1: 1 is stored as 0.
        layer.channel = lines.NextInt() - 1;
        layer.rings.reserve(static_cast<size_t>(sky.rings));
        for (int k = 0; k < sky.rings; ++k) {
            layer.rings.push_back(lines.NextVector());
        }
        layer.sun = lines.NextVector();
        layer.ambient = lines.NextVector();
        layer.colourA = lines.NextVector();
        layer.colourB = lines.NextVector();
        layer.fog = lines.NextVector();
        for (float& value : layer.fogValues) {
            value = lines.NextFloat();
        }
        layer.bright = lines.NextInt();
        // A bright layer doubles sun and ambient, so (0.4, 0.4, 0.4) becomes (0.8, 0.8, 0.8).
        if (layer.bright != 0) {
            layer.sun *= 2.0f;
            layer.ambient *= 2.0f;
        }
        const size_t clouds = static_cast<size_t>(sky.cloudLayers);
        layer.dayAngles.reserve(clouds);
        layer.effects.reserve(clouds);
        layer.scales.reserve(clouds);
        layer.advance.reserve(clouds);
        // Four lines per cloud layer. With two cloud layers, each sky layer reads eight lines
        // here.
        for (size_t c = 0; c < clouds; ++c) {
            layer.dayAngles.push_back(lines.NextFloat() * degrees);
            layer.effects.push_back(lines.NextInt());
            layer.scales.push_back(lines.NextFloat());
            layer.advance.push_back(lines.NextInt());
        }
    }
    sky.clouds.reserve(static_cast<size_t>(sky.cloudLayers));
    // Each cloud layer is an axis, a half size, an orbit, a phase in degrees, a texture count,
    // then one texture name per line.
    for (int i = 0; i < sky.cloudLayers && lines.More(); ++i) {
        PlainCloudLayer& cloud = sky.clouds.emplace_back();
        cloud.axis = lines.NextVector();
        cloud.halfSize = lines.NextFloat();
        cloud.orbit = lines.NextFloat();
        cloud.phase = lines.NextFloat() * degrees;
        const int textures = lines.NextInt();
        cloud.textures.reserve(static_cast<size_t>(textures));
        for (int t = 0; t < textures; ++t) {
            cloud.textures.push_back(lines.NextName());
        }
    }
    sky.sets.reserve(static_cast<size_t>(sets));
    for (int i = 0; i < sets && lines.More(); ++i) {
        sky.sets.push_back(lines.NextName());
    }
}

// The whole file as bytes. A file that does not open gives an empty string.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_ParseSkyFile(benchmark::State& state) {
    const std::string text = SkyFixture::SkyFile;
    {
        // Both sides read the same records.
        SkyDescription engine;
        ParseSkyDescription(text.data(), static_cast<int>(text.size()), engine);
        PlainSky plain;
        PlainParseSky(text, plain);
        if (plain.layers.size() != engine.Layers.size() || plain.clouds.size() != engine.CloudLayers.size() ||
            plain.sets != engine.CloudSets || plain.layers.back().dayAngles != engine.Layers.back().DayAngles ||
            plain.clouds.back().textures != engine.CloudLayers.back().Textures) {
            state.SkipWithError("the plain parse reads other records than the engine");
            return;
        }
    }
    RunAgainstBaseline(
        state,
        [&] {
            SkyDescription sky;
            ParseSkyDescription(text.data(), static_cast<int>(text.size()), sky);
            // Passing the data pointer keeps the parse from being dropped as unused.
            benchmark::DoNotOptimize(sky.Layers.data());
        },
        [&] {
            PlainSky sky;
            PlainParseSky(text, sky);
            benchmark::DoNotOptimize(sky.layers.data());
        });
    // Counts the text once per iteration, against the engine's CPU time, which UseManualTime makes
    // the benchmark's time.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseSkyFile)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoadSky(benchmark::State& state) {
    // The fixture files are written fresh for this process. The baseline reads them by the
    // relative paths listed below.
    const TempFolder folder(TempFolder::ForProcess("bench_skyload"));
    SkyFixture::WriteSkyFixture(folder.Path());
    // The recording device becomes the renderer's device, and the renderer becomes
    // CPRender::Instance, for the engine's load. Both are undone after the run.
    D3D9RecordingDevice* device = D3D9RecordingDevice::Create();
    CPRender render;
    render.Device = device;
    CPRender::Instance = &render;

    // puff1.txt is listed three times, so the baseline reads and parses it three times per
    // iteration.
    const char* const texts[] = {"Data/Clouds/skyscape1.txt", "Data/Clouds/schedule1.txt", "Data/Clouds/clear.txt",
                                 "Data/Clouds/storm.txt",     "Data/Clouds/puff1.txt",     "Data/Clouds/puff1.txt",
                                 "Data/Clouds/puff1.txt"};
    // Textures and effects in the order the sky loads them.
    const char* const textures[] = {"Data/Textures/cloud.tga", "Data/Textures/sky.tga", "Data/Textures/sun.tga",
                                    "Data/Textures/cloud_a.tga", "Data/Textures/cloud_b.tga"};
    // Repeats count: cloud1.fx is compiled three times and cloud0.fx twice per iteration, each
    // time created and released at once.
    const char* const effects[] = {"Data/Effects/volume_cloud.fx", "Data/Effects/sky.fx", "Data/Effects/cloud1.fx",
                                   "Data/Effects/cloud1.fx",       "Data/Effects/cloud0.fx", "Data/Effects/cloud0.fx",
                                   "Data/Effects/cloud1.fx",       "Data/Effects/skyscape_light.fx"};
    std::vector<float> values;
    RunAgainstBaseline(
        state,
        [&] {
            Skyscape sky;
            sky.Load("skyscape1.txt");
            // Both sides empty the device's call record at the end of an iteration, so that cost
            // falls on each side alike.
            device->ClearCalls();
        },
        [&] {
            for (const char* name : texts) {
                // Every file, sky description included, goes through the line parser, not the
                // record parser.
                benchmark::DoNotOptimize(PlainParse(Slurp(name), values));
            }
            for (const char* name : textures) {
                const std::string bytes = Slurp(name);
                IDirect3DTexture9* texture = nullptr;
                D3DXCreateTextureFromFileInMemory(device, bytes.data(), static_cast<UINT>(bytes.size()), &texture);
                // Created and released straight away: nothing is kept between iterations, so each
                // one pays the full creation.
                SafeRelease(texture);
            }
            for (const char* name : effects) {
                const std::string bytes = Slurp(name);
                ID3DXEffect* effect = nullptr;
                D3DXCreateEffect(device, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr,
                                 &effect, nullptr);
                SafeRelease(effect);
            }
            IDirect3DVertexBuffer9* vb = nullptr;
            IDirect3DIndexBuffer9* ib = nullptr;
            for (int object = 0; object < 3; ++object) {
                // Three vertex and index buffer pairs, each created and released at once with
                // fixed sizes.
                device->CreateVertexBuffer(960000, D3DUSAGE_WRITEONLY, 0x2D2, D3DPOOL_MANAGED, &vb, nullptr);
                device->CreateIndexBuffer(120000, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
                SafeRelease(vb);
                SafeRelease(ib);
            }
            device->ClearCalls();
        });

    // The instance is cleared before the device is released, so CPRender::Instance never points at
    // a renderer whose device is gone.
    CPRender::Instance = nullptr;
    render.Device = nullptr;
    device->Release();
}
BENCHMARK(BM_LoadSky)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
