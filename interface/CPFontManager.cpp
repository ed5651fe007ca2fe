/*
 * Registers fonts by name and turns a text into glyph quads in a label node's render object.
 * LoadFont reads and parses a font file and gives it an interface material when a material manager
 * exists. It stores the font both in Fonts, the counted handles that lookups use, and in loaded,
 * which owns it. BuildTextOn looks fonts up in Fonts and rebuilds a label only when its text,
 * font, origin or vertex counts differ from what it holds.
 */
#include "interface/CPFontManager.h"

#include "Render/CPMaterialManager.h"
#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "core/ExactCast.h"
#include "core/ShownText.h"
#include "core/Singletons.h"

#include <new>

CPFontManager* CPFontManager::Instance = nullptr;

CPFontManager* GetFontManager() { return CPFontManager::Instance; }

CPFontManager::CPFontManager() { Fonts.reserve(100); }

CPFontManager::~CPFontManager() {
    // loaded is declared later and so is destroyed first; clearing Fonts here drops the handles
    // while the fonts still exist. Only an Instance pointing at this manager is reset, so another
    // registered manager stays registered.
    Fonts.clear();
    if (Instance == this) {
        Instance = nullptr;
    }
}

bool CPFontManager::LoadFont(const std::string& name, std::string* problem) {
    const std::string path = "Data\\Interface\\" + name + ".fnt";
    CPFileReader reader(path, false, FileBound::Text);
    if (FAILED(reader.Load())) {
        const std::string why = reader.LoadProblem();
        CPLog::GetInstance().Write(0, "Font \"%s\": %s %s\n", ShownText(name).c_str(), path.c_str(), why.c_str());
        if (problem != nullptr) {
            *problem = "the file " + why;
        }
        return false;
    }
    auto font = std::make_unique<CPFont>();
    std::string why;
    std::vector<std::string> skipped;
    bool parsed = false;
    try {
        parsed = ParseFontFile(reinterpret_cast<const char*>(reader.GetData()), reader.GetLength(), font->Metrics, why,
                               &skipped);
    } catch (const std::bad_alloc&) {
        why = "too large to hold in memory";
    }
    if (!parsed) {
        CPLog::GetInstance().Write(0, "Font \"%s\" refused: %s\n", ShownText(name).c_str(), why.c_str());
        if (problem != nullptr) {
            *problem = why;
        }
        return false;
    }
    // Lines naming no character 0 to 255 do not refuse the font; they are quoted and reported in a
    // single log line with the first of them and their count.
    if (!skipped.empty()) {
        for (std::string& line : skipped) {
            line = QuotedText(line);
        }
        CPLog::GetInstance().Write(0, "Font \"%s\": %s %s %s no character 0 to 255\n", ShownText(name).c_str(),
                                   skipped.size() == 1 ? "line" : "lines", FirstAndCount(skipped).c_str(),
                                   skipped.size() == 1 ? "names" : "name");
    }
    // Without a material manager the font keeps the material it was created with.
    if (CPMaterialManager* materials = GetMaterialManager(); materials != nullptr) {
        font->Material = materials->GetMaterial("interface.fx", {font->Metrics.Texture}, 200);
    }
    // The table's handle moves to the new font before loaded replaces, and so frees, any earlier
    // font loaded under the same name.
    Fonts[name] = CPtr<CPFont>(font.get());
    loaded[name] = std::move(font);
    return true;
}

void CPFontManager::AddFont(const std::string& name, CPtr<CPFont> font) {
    if (!font) {
        // Removing a name does not touch loaded, so a font LoadFont loaded stays owned there.
        Fonts.erase(name);
        return;
    }
    Fonts[name] = font;
}

CPtr<CPFont> CPFontManager::FindFont(const std::string& name) const {
    const auto found = Fonts.find(name);
    return found != Fonts.end() ? found->second : CPtr<CPFont>();
}

CPtr<CPRenderObject> CPFontManager::BuildText(CPtr<CPGameObject> node, float x, float y, const std::string& font,
                                              const std::string& text) {
    return CPtr<CPRenderObject>(BuildTextOn(node.Get(), x, y, font, text));
}

CPRenderObject* CPFontManager::BuildTextOn(CPGameObject* node, float x, float y, const std::string& font,
                                           const std::string& text) {
    if (node == nullptr || node->RenderKind != CPGameObject::RenderMesh) {
        return nullptr;
    }
    // A label's node holds a plain mesh: one comparison of classes, not the full cast.
    auto* ro = ExactCast<CPRenderObject>(node->RenderObject.Get());
    if (ro == nullptr) {
        return nullptr;
    }
    const auto found = Fonts.find(font);
    const CPFont* f = found != Fonts.end() ? found->second.Get() : nullptr;
    // A display sets most of its labels to the text they already show, every frame.
    if (f != nullptr && ro->CaptionFont == f->Serial && ro->Material == f->Material && ro->Caption == text &&
        ro->CaptionX == x && ro->CaptionY == y && ro->WorldVertices.size() == ro->Vertices.size()) {
        return ro;
    }
    ro->Caption = text;
    // Zero marks a label with no font; its origin and material are then left as they were.
    ro->CaptionFont = 0;
    if (f != nullptr) {
        ro->SetMaterial(f->Material);
        ro->CaptionFont = f->Serial;
        ro->CaptionX = x;
        ro->CaptionY = y;
    }
    ro->RefillInPlace([&](std::vector<CPVertex>& vertices, std::vector<uint16_t>& indices) {
        if (f != nullptr) {
            // With no font nothing is laid out, so the label is left without quads.
            LayoutText(f->Metrics, x, y, text, vertices, indices);
        }
    });
    return ro;
}
