/*
 * Parses a sky description into a SkyDescription by the place of each line: a header of single
 * values and counts, then one block per layer, then one block per cloud layer with its textures,
 * then the cloud set names. Every loop also stops once lines run out, so a damaged count cannot
 * walk through missing lines. Cloud layers past SkyMaxCloudLayers are still read, into each
 * layer's groups and into a throwaway block, so the lines after them stay in place;
 * DroppedCloudLayers says how many there were.
 */
#include "DynamicSky/SkyDescription.h"

#include "DynamicSky/SkyTextLines.h"

#include <algorithm>

namespace {

// Reads `cloudLayers` groups at the end of the block and keeps the first `kept`.
void ReadLayer(SkyTextLines& lines, int ringColours, int cloudLayers, int kept, SkyLayer& layer) {
    layer.Duration = lines.NextFloat();
    layer.Alpha = lines.NextFloat();
    layer.Angle = lines.NextFloat() * SkyDegreesToRadians;
    // Stored zero-based: a file value of 1 gives channel 0, and a missing value gives -1.
    layer.Channel = lines.NextInt() - 1;
    layer.RingColours.reserve(static_cast<size_t>(ringColours));
    for (int k = 0; k < ringColours; ++k) {
        layer.RingColours.push_back(lines.NextVector());
    }
    layer.SunColour = lines.NextVector();
    layer.AmbientColour = lines.NextVector();
    layer.ColourA = lines.NextVector();
    layer.ColourB = lines.NextVector();
    layer.FogColour = lines.NextVector();
    for (float& value : layer.FogValues) {
        value = lines.NextFloat();
    }
    layer.Bright = lines.NextInt();
    // A non-zero Bright doubles the sun and ambient colours, e.g. (0.4, 0.5, 0.6) becomes (0.8,
    // 1.0, 1.2).
    if (layer.Bright != 0) {
        layer.SunColour *= 2.0f;
        layer.AmbientColour *= 2.0f;
    }
    // Clamped so that a negative kept reserves nothing rather than converting to a huge size.
    const size_t keptLayers = static_cast<size_t>(std::max(kept, 0));
    layer.DayAngles.reserve(keptLayers);
    layer.EffectIndexes.reserve(keptLayers);
    layer.Scales.reserve(keptLayers);
    layer.AdvanceTexture.reserve(keptLayers);
    for (int i = 0; i < cloudLayers; ++i) {
        const float dayAngle = lines.NextFloat() * SkyDegreesToRadians;
        const int effectIndex = lines.NextInt();
        const float scale = lines.NextFloat();
        const int advance = lines.NextInt();
        if (i < kept) {
            layer.DayAngles.push_back(dayAngle);
            layer.EffectIndexes.push_back(effectIndex);
            layer.Scales.push_back(scale);
            layer.AdvanceTexture.push_back(advance);
        }
    }
}

}  // namespace

void ParseSkyDescription(const char* text, int length, SkyDescription& sky) {
    SkyTextLines lines(text, length);
    sky.TimeScale = lines.NextFloat();
    // Checked only at the end, against the layers actually read.
    const int startLayer = lines.NextInt();
    sky.DomeRadius = lines.NextFloat();
    sky.DomeHeight = lines.NextFloat();
    sky.DomeSegments = lines.NextInt();
    sky.DomeCentre = lines.NextVector();
    sky.DomeTexture = lines.NextName();
    sky.DomeEffect = lines.NextName();
    sky.RingColourCount = lines.Bounded(lines.NextInt());
    const int layerCount = lines.NextInt();
    const int fileCloudLayers = lines.Bounded(lines.NextInt());
    // E.g. a file listing two more cloud layers than SkyMaxCloudLayers keeps SkyMaxCloudLayers of
    // them and gives DroppedCloudLayers 2.
    sky.CloudLayerCount = std::min(fileCloudLayers, SkyMaxCloudLayers);
    sky.DroppedCloudLayers = fileCloudLayers - sky.CloudLayerCount;
    sky.CloudEffects[0] = lines.NextName();
    sky.CloudEffects[1] = lines.NextName();
    const int cloudSetCount = lines.NextInt();
    sky.ScheduleFile = lines.NextName();

    sky.Layers.reserve(static_cast<size_t>(lines.Bounded(layerCount)));
    sky.CloudLayers.reserve(static_cast<size_t>(sky.CloudLayerCount));
    // layerCount is not bounded here, but Remaining ends the loop once lines run out; a block
    // started near the end reads its missing values as 0.
    for (int i = 0; i < layerCount && lines.Remaining() > 0; ++i) {
        ReadLayer(lines, sky.RingColourCount, fileCloudLayers, sky.CloudLayerCount, sky.Layers.emplace_back());
    }
    for (int i = 0; i < fileCloudLayers && lines.Remaining() > 0; ++i) {
        SkyCloudLayerBlock dropped;
        // Blocks past CloudLayerCount go into the local dropped block, which is thrown away, so
        // their lines are still consumed.
        SkyCloudLayerBlock& block = i < sky.CloudLayerCount ? sky.CloudLayers.emplace_back() : dropped;
        block.OrbitAxis = lines.NextVector();
        block.HalfSize = lines.NextFloat();
        block.OrbitRadius = lines.NextFloat();
        block.Phase = lines.NextFloat() * SkyDegreesToRadians;
        const int textures = lines.Bounded(lines.NextInt());
        block.Textures.reserve(static_cast<size_t>(textures));
        for (int t = 0; t < textures; ++t) {
            block.Textures.emplace_back(lines.NextName());
        }
    }
    sky.CloudSets.reserve(static_cast<size_t>(lines.Bounded(cloudSetCount)));
    for (int i = 0; i < cloudSetCount && lines.Remaining() > 0; ++i) {
        sky.CloudSets.emplace_back(lines.NextName());
    }
    // A negative or out-of-range start falls back to 0: startLayer 5 with three layers read gives
    // 0.
    sky.StartLayer = startLayer >= 0 && startLayer < static_cast<int>(sky.Layers.size()) ? startLayer : 0;
}
