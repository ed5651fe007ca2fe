// The object-description reader: head line, sections, the object's own keys wherever they
// stand, and the readers of the list entries.
#include "scene/RdfFile.h"

#include "core/CPTokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text is passed with an explicit length, so embedded zero bytes stay part of the input.
RdfDescription ParseText(const std::string& text) {
    RdfDescription description;
    RdfFile::Parse(text.data(), static_cast<int>(text.size()), description);
    return description;
}

TEST(RdfFileTest, HeadSectionsAndOwnKeys) {
    // The first line before any section becomes the head with its case kept. The later effectfile
    // line before the first section is dropped. Lod lines are collected wherever they stand.
    const RdfDescription d = ParseText(
        "Mesh = Cars\\Jeep.P3D\n"
        "effectfile = dropped.fx\n"
        "lod = jeep_far.rdf, 100\n"
        "[Body]\n"
        "EffectFile = Holey.FX\n"
        "texturefile1 = \"a=b.tga\"\n"
        "sprite = lamp, 1, 2, 3, 0.5, body\n"
        "// shadow = 1\n"
        "type = 3 = 4\n"
        "novalue\n"
        "[wheel]\n"
        "param = x\n"
        "[BODY]\n"
        "param = y\n"
        "linecolor = ff000000\n"
        "linecolor = FF112233\n"
        "description = jeep.xml\n"
        "shadowtextures = shadows, .tga, .fx\n"
        "lod = null, 300\n");
    EXPECT_EQ(d.Head, "Cars\\Jeep.P3D");
    // Lod values keep their order of appearance, from before and inside sections.
    EXPECT_EQ(d.Lods, std::vector<std::string>({"jeep_far.rdf, 100", "null, 300"}));
    EXPECT_EQ(d.Sprites, std::vector<std::string>({"lamp, 1, 2, 3, 0.5, body"}));
    // When linecolor appears twice, the last one wins, and it is stored lower-cased.
    EXPECT_EQ(d.LineColor, "ff112233");
    EXPECT_EQ(d.Description, "jeep.xml");
    EXPECT_EQ(d.ShadowTextures, "shadows, .tga, .fx");
    // Section names are lower-cased, so [Body] and [BODY] merge into one section. The object's own
    // keys (sprite, linecolor, description, shadowtextures, lod) are taken out and never kept in a
    // section.
    ASSERT_EQ(d.Sections.size(), 2u);
    const MaterialSection& body = d.Sections.at("body");
    // The effectfile value is lower-cased. The quotes around "a=b.tga" are removed and its "=" is
    // kept. "type = 3 = 4" keeps only 3. A bare key gets an empty value. A later param overwrites
    // an earlier one. The // line is skipped.
    EXPECT_EQ(body.at("effectfile"), "holey.fx");
    EXPECT_EQ(body.at("texturefile1"), "a=b.tga");
    EXPECT_EQ(body.at("type"), "3");
    EXPECT_EQ(body.at("novalue"), "");
    EXPECT_EQ(body.at("param"), "y");
    EXPECT_EQ(body.count("shadow"), 0u);
    EXPECT_EQ(body.count("sprite"), 0u);
    EXPECT_EQ(d.Sections.at("wheel").at("param"), "x");
}

TEST(RdfFileTest, OddTexts) {
    struct Case {
        const char* Text;
        const char* Head;
    };
    // An empty text, a line with no "=", and a text that opens with a section all give an empty
    // head. A line starting with "=" yields everything after it. A leading block comment is
    // skipped before the head.
    const Case cases[] = {{"", ""}, {"justaname", ""}, {"=anim;walk,a.msh", "anim;walk,a.msh"},
                          {"[section]\nx = 1", ""}, {"/* a\n b */\nh = Empty", "Empty"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ParseText(c.Text).Head, c.Head) << c.Text;
    }
    // Zero bytes end a line and nothing reads past the text.
    const std::string withZero("h = box.msh\0[s]\nk = v", 21);
    const RdfDescription d = ParseText(withZero);
    EXPECT_EQ(d.Head, "box.msh");
    EXPECT_EQ(d.Sections.at("s").at("k"), "v");
}

// An entry is split as the quote-aware tokenizer splits it at "=", quotes or none: its first
// two pieces, trimmed unless a piece is exactly one space.
TEST(RdfFileTest, EntriesSplitAsTheTokenizerSplits) {
    const char* const lines[] = {"k = v",     "k=v=w",        "k==v",          "k=",          "k",
                                 "=v",        "k = = v",      "k= =v",         "k =  v  ",    "k\t=\tv",
                                 "k = \"a=b\"", "k = \"\"\"q\"", "\"k=x\" = v",   "k = a \" b",  " k  =  v w "};
    for (const char* line : lines) {
        CPTokenizer tokens(line, "=", true);
        std::string key;
        std::string value;
        // Reference split: the first token is the key and the second, if any, is the value. For
        // "k=v=w" that gives "k" and "v".
        if (tokens.NextToken(key)) tokens.NextToken(value);
        // A head line and a section come first, so the tested line is read as a section entry.
        const RdfDescription d = ParseText(std::string("h = box.msh\n[s]\n") + line + "\n");
        ASSERT_EQ(d.Sections.count("s"), 1u) << line;
        const MaterialSection& section = d.Sections.at("s");
        // Every line yields exactly one entry, even "=v" with its empty key.
        ASSERT_EQ(section.size(), 1u) << line;
        EXPECT_EQ(section.begin()->first, key) << line;
        EXPECT_EQ(section.begin()->second, value) << line;
    }
}

TEST(RdfFileTest, ListEntries) {
    // The fields are the name, three position numbers, the size and the parent, then optionally a
    // facing vector and an angle; "3e1" reads as 30.
    const RdfSpriteEntry sprite = RdfFile::ReadSprite("glow, 1, -2.5, 3e1, 0.25, body, 0, 1, 0, 0.7");
    EXPECT_EQ(sprite.Name, "glow");
    EXPECT_EQ(sprite.Position, D3DXVECTOR3(1.0f, -2.5f, 30.0f));
    EXPECT_EQ(sprite.Size, 0.25f);
    EXPECT_EQ(sprite.Parent, "body");
    EXPECT_TRUE(sprite.FacingGiven);
    EXPECT_EQ(sprite.Facing, D3DXVECTOR3(0, 1, 0));
    EXPECT_FLOAT_EQ(sprite.FacingAngle, 0.7f);
    // A field that is not a number ("x") or is empty reads as 0. With fewer than six fields,
    // Parent stays empty and FacingGiven false.
    const RdfSpriteEntry short6 = RdfFile::ReadSprite("glow, x, 2, , 1");
    EXPECT_EQ(short6.Position, D3DXVECTOR3(0, 2, 0));
    EXPECT_EQ(short6.Parent, "");
    EXPECT_FALSE(short6.FacingGiven);

    // The third field is skipped; the position, three colour parts, attenuation and range follow
    // it.
    const RdfLightEntry light = RdfFile::ReadLight("lamp, body, ignored, 1, 2, 3, 0.5, 0.25, 1, 0.1, 20");
    EXPECT_EQ(light.Parent, "body");
    EXPECT_EQ(light.Position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(light.Red, 0.5f);
    EXPECT_EQ(light.Green, 0.25f);
    EXPECT_EQ(light.Blue, 1.0f);
    EXPECT_FLOAT_EQ(light.Attenuation, 0.1f);
    EXPECT_EQ(light.Range, 20.0f);

    // Fields after the sixth are emitter names. Without them, the list stays empty.
    const RdfParticleEntry smoke = RdfFile::ReadParticleSystem("smoke, body, 0, 0, 1, 0.2, puff, spark");
    EXPECT_EQ(smoke.Parent, "body");
    EXPECT_FLOAT_EQ(smoke.Period, 0.2f);
    EXPECT_EQ(smoke.Emitters, std::vector<std::string>({"puff", "spark"}));
    EXPECT_TRUE(RdfFile::ReadParticleSystem("smoke, body, 0, 0, 1, 0.2").Emitters.empty());

    // The distance is truncated to an integer: 150.9 becomes 150.
    const RdfLodEntry lod = RdfFile::ReadLod("far.rdf, 150.9");
    EXPECT_EQ(lod.Object, "far.rdf");
    EXPECT_EQ(lod.Distance, 150);
    // With only two values, the point's z is 0.
    EXPECT_EQ(RdfFile::ReadPoint("1,2"), D3DXVECTOR3(1, 2, 0));
}

TEST(RdfFileTest, Colours) {
    struct Case {
        const char* Text;
        bool Ok;
        uint32_t Colour;
    };
    // Hex with an optional 0x and leading spaces, read until the first non-hex character. Over
    // eight digits, the low 32 bits remain ("123456789" gives 0x23456789). "0x" alone reads as 0.
    // On failure the function returns false and leaves the output at its prior value, 7.
    const Case cases[] = {{"ff4e4e4e", true, 0xFF4E4E4E}, {"0xFF102030", true, 0xFF102030}, {" 12", true, 0x12},
                          {"12zz", true, 0x12},           {"123456789", true, 0x23456789}, {"zz", false, 7},
                          {"0x", true, 0},                {"", false, 7},                  {"-1", false, 7}};
    for (const Case& c : cases) {
        uint32_t colour = 7;
        EXPECT_EQ(RdfFile::ReadColour(c.Text, colour), c.Ok) << c.Text;
        EXPECT_EQ(colour, c.Colour) << c.Text;
    }
}

}  // namespace
