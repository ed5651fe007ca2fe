// Building a screen from its ".int" file (parsed by interface/InterfaceFile.cpp).
#include "interface/CPInterface.h"

#include "Render/CPMaterialManager.h"
#include "core/CPCommandDispatcher.h"
#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "core/CPScriptTask.h"
#include "core/ShownText.h"
#include "interface/CPFontManager.h"
#include "interface/CPGameData.h"

#include <new>

namespace {

// Without a material manager this gives a null material; otherwise the texture is passed as a
// one-element list.
CPtr<CPMaterial> InterfaceMaterial(const std::string& effect, const std::string& texture, int type) {
    CPMaterialManager* materials = GetMaterialManager();
    return materials != nullptr ? materials->GetMaterial(effect, {texture}, type) : CPtr<CPMaterial>();
}

// Draws the given text, not the label's stored Text, so an edit box can show extra characters.
// Without a font manager the node stays empty.
void DrawLabel(const CPTextEntry& entry, const std::string& text) {
    if (CPFontManager::Instance != nullptr) {
        CPFontManager::Instance->BuildText(entry.Object, entry.X, entry.Y, entry.Font, text);
    }
}

}  // namespace

void CPInterface::Load(const std::string& name, int number) {
    SetName(name);
    TransformUpdated = true;
    RenderKind = RenderMesh;

    // The screens are laid out for 1024 x 768 whatever number the caller gives.
    const std::string path = "Data\\Interface\\" + name + "1024.int";
    // A missing file is silent. Any other read problem is logged. Both leave the empty screen
    // described in the header, because UpdateBuffers still runs.
    CPFileReader reader(path, false, FileBound::Text);
    if (FAILED(reader.Load())) {
        if (!reader.NotFound()) {
            CPLog::GetInstance().Write(0, "Interface %s: %s %s\n", ShownText(name).c_str(), path.c_str(),
                                       reader.LoadProblem().c_str());
        }
        UpdateBuffers();
        return;
    }
    InterfaceFile file;
    // An allocation failure while parsing is logged and gives an empty screen, as a read failure
    // does.
    try {
        ParseInterfaceFile(reinterpret_cast<const char*>(reader.GetData()), reader.GetLength(), file);
    } catch (const std::bad_alloc&) {
        CPLog::GetInstance().Write(0, "Interface %s: %s is too large to hold in memory\n", ShownText(name).c_str(),
                                   path.c_str());
        UpdateBuffers();
        return;
    }
    Build(file, number);
}

void CPInterface::Build(const InterfaceFile& file, int number) {
    // LightOn always follows the file. Light is only overwritten when the file turns it on, so an
    // unlit file keeps the previous values unused.
    LightOn = file.LightOn;
    if (file.LightOn) {
        Light = file.Light;
    }
    const char* effect = file.Smooth ? "interface2.fx" : "interface.fx";
    SetMeshMaterial(InterfaceMaterial(effect, file.Texture, MaterialType(number)));

    // Reset first, so a screen whose owner isn't found, or that has no dispatcher, sends its
    // window and button commands nowhere.
    ScriptObject = nullptr;
    if (CPCommandDispatcher::Instance != nullptr) {
        ScriptObject = CPCommandDispatcher::Instance->FindObject(file.Owner).Get();
    }

    // A label of an edit box or a text line: its own node, placed half a pixel in.
    const auto makeLabel = [this](const std::string& font, float x, float y,
                                  const std::optional<std::string>& anchor) {
        CPTextEntry label;
        label.Object = MakeTextNode();
        label.Font = font;
        label.X = x + 0.5f;
        label.Y = y + 0.5f;
        // The anchor rule works on the coordinates already shifted by half a pixel.
        if (anchor) {
            ApplyAnchor(label.X, label.Y, *anchor);
        }
        return label;
    };

    bool reportedFull = false;
    for (const InterfaceEntry& entry : file.Entries) {
        const bool window = entry.EntryKind == InterfaceEntry::Window || entry.EntryKind == InterfaceEntry::Button;
        // Windows and buttons past MaxInterfaceQuads are skipped and logged only once. A cursor
        // line is exempt because it never enters WindowOrder. Text and edit-box lines are never
        // capped.
        if (window && WindowOrder.size() >= static_cast<size_t>(MaxInterfaceQuads) &&
            !(entry.EntryKind == InterfaceEntry::Window && entry.Windows[0].Name == "cursor")) {
            if (!reportedFull) {
                CPLog::GetInstance().Write(0, "Interface %s: more than %d windows; the rest are left out\n",
                                           ShownText(GetName()).c_str(), MaxInterfaceQuads);
                reportedFull = true;
            }
            continue;
        }
        switch (entry.EntryKind) {
        case InterfaceEntry::Window: {
            auto w = std::make_unique<CPWindow>(this);
            w->SetVisible(true);
            w->LoadLine(entry.Windows[0], file.TextureWidth, file.TextureHeight);
            // The cursor window lends its quad to a node of its own. The window itself is not
            // added, and it is destroyed when this case ends.
            if (w->Name == "cursor") {
                LoadCursor(*w, file.Texture);
            } else {
                AddWindow(std::move(w));
            }
            break;
        }
        case InterfaceEntry::Button: {
            auto b = std::make_unique<CPButton>(this);
            b->SetVisible(true);
            // A button takes every state line of its entry.
            b->LoadStates(entry.Windows, file.TextureWidth, file.TextureHeight);
            AddWindow(std::move(b));
            break;
        }
        case InterfaceEntry::TextEdit: {
            const InterfaceEditBoxLine& line = entry.EditBox;
            CPTextEntry label = makeLabel(line.Font, line.X, line.Y, line.Anchor);
            CPEditBox* box = line.Text ? Own(std::make_unique<CPEditBox>(label, line.MaxLength, *line.Text))
                                       : Own(std::make_unique<CPEditBox>(label, line.MaxLength));
            // The same label goes to EditBoxes, inside the box, and to Texts, which holds a copy,
            // under the line's name.
            EditBoxes[line.Name] = box;
            AddChild(label.Object);
            Texts[line.Name] = label;
            // An edit box is drawn as its text followed by "_".
            DrawLabel(label, box->Text + "_");
            break;
        }
        case InterfaceEntry::Text: {
            const InterfaceTextLine& line = entry.Label;
            CPTextEntry label = makeLabel(line.Font, line.X, line.Y, line.Anchor);
            // The shown text is kept with the label, so it can be drawn again as it stands.
            label.Text = CPGameData::Instance != nullptr ? CPGameData::Instance->GetText(line.Key) : std::string();
            Texts[line.Name] = label;
            AddChild(label.Object);
            DrawLabel(label, label.Text);
            break;
        }
        }
    }
    // The mesh is built once, after every window is registered.
    UpdateBuffers();
}

// The cursor is a separate child node with its own one-quad mesh, always using interface.fx and
// material type 205. A second cursor line replaces Cursor and the "cursor" entry, but both nodes
// stay owned and remain children.
void CPInterface::LoadCursor(const CPWindow& window, const std::string& texture) {
    CPGameObject* node = Own(std::make_unique<CPGameObject>("cursor"));
    node->RenderKind = RenderMesh;
    CPRenderObject* ro = Own(std::make_unique<CPRenderObject>(node));
    node->RenderObject = ro;
    ro->Vertices.assign(window.Corners(), window.Corners() + 4);
    ro->WorldVertices = ro->Vertices;
    ro->Indices.assign(window.CornerIndices(), window.CornerIndices() + 6);
    ro->SetMaterial(InterfaceMaterial("interface.fx", texture, 205));
    Cursor = node;
    AddChild(CPtr<CPGameObject>(node));
    Cursors["cursor"] = node;
}
