// Object descriptions (".rdf" under "Data\Meshes"): the loader reads the text (scene/RdfFile),
// reads the mesh files it names whole (Render/MeshFile), and only then builds the node tree,
// so a damaged file never leaves half a tree behind. Three forms: an animated figure ("anim"
// and its files), a group ("empty") or a mesh file.
//
// Fallbacks: a description that cannot be read, or whose mesh files give no root, is replaced
// by "wrong.rdf"; when that fails too the result is null. A level-of-detail chain that leads
// back to a description still being loaded stops there with a null entry.
#include "scene/CPSceneLoader.h"

#include "Render/CPAnimation.h"
#include "Render/CPAnimationManager.h"
#include "Render/KeyFrameBlock.h"
#include "Render/MeshFile.h"
#include "Render/SceneLoaderLists.h"
#include "core/CPFileFinder.h"
#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "core/StringUtil.h"
#include "core/XmlFile.h"
#include "platform/files/HostFiles.h"
#include "scene/CPGameObject.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>

std::string CurrentMeshFile;

// The records a session keeps, each as it was first read.
struct CPSceneLoader::LoadRecords {
    // Lower-cased description name to its records; empty when the file cannot be read.
    std::unordered_map<std::string, std::optional<RdfDescription>> Descriptions;
    // Lower-cased path of a static or physics mesh file read whole to its records.
    std::unordered_map<std::string, MeshFile::File> Meshes;
    // Path of an XML description as asked for to the document loaded (a failure included).
    std::unordered_map<std::string, TiXmlDocument> Documents;
    // Path searched for (a node's fire or shadow texture, its effect) to whether it was found.
    std::unordered_map<std::string, bool> OnDisk;
};

CPSceneLoader::Session::Session(CPSceneLoader* loader) : loader(loader) {
    if (loader != nullptr && loader->SessionDepth++ == 0) {
        loader->Records = std::make_shared<LoadRecords>();
    }
}

CPSceneLoader::Session::~Session() {
    if (loader != nullptr && --loader->SessionDepth == 0) {
        loader->Records.reset();
    }
}

namespace {

const char* const WrongObject = "wrong.rdf";

// The vertex animation of each key-frame block, in reading order, through the animation
// manager's cache (the block is consumed either way). The cache key is the node's name; in a
// later file of a figure the root's own record is not the node, so its block (the first read)
// is keyed by the existing root's name, `rootName`, instead of the name the record carries.
MeshFile::KeyFrameReader CollectAnimations(std::vector<CPtr<CPAnimation>>& animations,
                                           const std::string* rootName = nullptr) {
    return [&animations, rootName](CPFileReader& reader, const std::string& recordName) {
        const std::string& nodeName = (rootName != nullptr && animations.empty()) ? *rootName : recordName;
        CPAnimationManager* manager = CPAnimationManager::Instance;
        if (manager == nullptr) {
            std::string problem;
            animations.emplace_back();
            return KeyFrameBlock::Skip(reader, problem);
        }
        CPtr<CPAnimation> animation = manager->GetAnimation(nodeName + "&" + CurrentMeshFile, reader);
        animations.push_back(animation);
        return animation != nullptr;
    };
}

bool ReadMeshFile(const std::string& path, MeshFile::Kind kind, MeshFile::File& file,
                  const MeshFile::KeyFrameReader& keyFrames = MeshFile::KeyFrameReader()) {
    CPFileReader reader(path, false);
    if (reader.Load() != S_OK) {
        if (!reader.NotFound()) {
            CPLog::GetInstance().Write(0, "Mesh file %s %s\n", reader.GetFileName().c_str(), reader.LoadProblem().c_str());
        }
        return false;
    }
    std::string problem;
    bool read = false;
    try {
        read = MeshFile::Read(reader, kind, file, problem, keyFrames);
    } catch (const std::bad_alloc&) {
        problem = "too large to hold in memory";
    }
    if (!read) {
        CPLog::GetInstance().Write(0, "Mesh file %s refused: %s\n", reader.GetFileName().c_str(), problem.c_str());
        return false;
    }
    return true;
}

// The records of "Data\Meshes\" + name, or nothing when the file cannot be read.
std::optional<RdfDescription> ReadDescription(const std::string& name) {
    CPFileReader reader("Data\\Meshes\\" + name, false, FileBound::Text);
    if (reader.Load() != S_OK) {
        if (!reader.NotFound()) {
            CPLog::GetInstance().Write(0, "Object description %s %s\n", reader.GetFileName().c_str(),
                                       reader.LoadProblem().c_str());
        }
        return std::nullopt;
    }
    std::optional<RdfDescription> description(std::in_place);
    try {
        RdfFile::Parse(reinterpret_cast<const char*>(reader.GetData()), reader.GetLength(), *description);
    } catch (const std::bad_alloc&) {
        CPLog::GetInstance().Write(0, "Object description %s is too large to hold in memory\n",
                                   reader.GetFileName().c_str());
        return std::nullopt;
    }
    return description;
}

// Whether a search for path finds an entry (a node's fire or shadow texture). A name without
// wildcards is looked up directly rather than by reading its whole folder; as a search, it
// finds folders too but no dangling link.
bool SearchFinds(const std::string& path) {
    if (path.find_first_of("*?") == std::string::npos) {
        if (!HostFiles::Exists(path)) return false;
        struct stat info{};
        return stat(HostFiles::Resolve(path).c_str(), &info) == 0;
    }
    CPFileFinder finder(path);
    return finder.FindFirst() == S_OK;
}

}  // namespace

CPtr<CPGameObject> CPSceneLoader::LoadObject(const std::string& name, int32_t typeBase, Description given) {
    // The description, its mesh files and every texture probe: one look at the folders' changes.
    const HostFiles::Batch batch;
    std::string key = name;
    ToLower(key);
    if (std::find(Loading.begin(), Loading.end(), key) != Loading.end()) {
        CPLog::GetInstance().Write(0, "Object %s refers back to itself\n", name.c_str());
        return CPtr<CPGameObject>();
    }
    // A session's records are built from in place (the builders only read them; the map's
    // entries stay where they are while nested loads add to it).
    std::optional<RdfDescription> read;
    const RdfDescription* described = nullptr;
    if (Records != nullptr) {
        auto [entry, added] = Records->Descriptions.try_emplace(key);
        if (added) entry->second = ReadDescription(name);
        if (entry->second.has_value()) described = &*entry->second;
    } else {
        read = ReadDescription(name);
        if (read.has_value()) described = &*read;
    }
    CPGameObject* root = nullptr;
    if (described != nullptr) {
        const RdfDescription& description = *described;
        if (!description.ShadowTextures.empty()) {
            const std::vector<std::string> pieces = RdfFile::Split(description.ShadowTextures, ",");
            for (size_t k = 0; k < ShadowTextureNames.size(); ++k) {
                ShadowTextureNames[k] = k < pieces.size() ? pieces[k] : std::string();
            }
            ShadowTexturesOn = true;
        }
        Loading.push_back(key);
        const std::vector<std::string> head = RdfFile::Split(description.Head, ";");
        if (!head.empty() && head[0] == "anim") {
            root = BuildAnimatedObject(name, head, description, typeBase);
        } else if (description.Head == "empty") {
            root = new CPGameObject(description.Head);
            root->RenderKind = CPGameObject::RenderGroup;
            SceneLoaderLists::AddSprites(*this, *root, description, typeBase, SceneLoaderLists::SpriteForm::Group);
        } else {
            root = BuildMeshObject(name, description, typeBase);
        }
        Loading.pop_back();
    }
    if (root == nullptr) {
        ShadowTexturesOn = false;
        if (key == WrongObject) {
            CPLog::GetInstance().Write(0, "The stand-in object %s cannot be loaded\n", WrongObject);
            return CPtr<CPGameObject>();
        }
        return LoadObject(WrongObject, typeBase, given);
    }
    if (!described->Description.empty()) {
        root->DescriptionName = described->Description;
        // The object is kept; whoever needs its values (a car) refuses it by its document.
        const TiXmlDocument* document = &root->GetDescriptionDocument();
        if (Records != nullptr) {
            const std::string path = "Data\\Descriptions\\" + root->DescriptionName;
            const auto [entry, added] = Records->Documents.try_emplace(path);
            if (added) LoadXmlFile(entry->second, path);
            if (given == Description::Copied) root->GetDescriptionDocument() = entry->second;
            document = &entry->second;
        } else {
            root->LoadDescription();
        }
        const std::string problem = XmlFileProblem(*document);
        if (!problem.empty()) {
            CPLog::GetInstance().Write(0, "Description %s of %s: %s\n", document->Value(), name.c_str(),
                                       problem.c_str());
        }
    }
    ShadowTexturesOn = false;
    return root;
}

const TiXmlDocument* CPSceneLoader::SessionDescription(const std::string& descriptionName) const {
    if (Records == nullptr || descriptionName.empty()) return nullptr;
    const auto found = Records->Documents.find("Data\\Descriptions\\" + descriptionName);
    return found != Records->Documents.end() ? &found->second : nullptr;
}

bool CPSceneLoader::OnDisk(const std::string& path) {
    if (Records == nullptr) return SearchFinds(path);
    const auto [entry, added] = Records->OnDisk.try_emplace(path, false);
    if (added) entry->second = SearchFinds(path);
    return entry->second;
}

CPGameObject* CPSceneLoader::BuildAnimatedObject(const std::string& name, const std::vector<std::string>& head,
                                                 const RdfDescription& description, int32_t typeBase) {
    CPtr<CPGameObject> root;
    for (size_t k = 1; k < head.size(); ++k) {
        const std::vector<std::string> pieces = RdfFile::Split(head[k], ",");
        const std::string animationName = pieces.empty() ? std::string() : pieces[0];
        const std::string fileName = pieces.size() > 1 ? pieces[1] : std::string();
        CurrentMeshFile = fileName;
        std::vector<CPtr<CPAnimation>> animations;
        MeshFile::File file;
        const std::string* rootName = root != nullptr ? &root->GetName() : nullptr;
        if (!ReadMeshFile("Data\\Meshes\\" + fileName, MeshFile::Kind::Animated, file,
                          CollectAnimations(animations, rootName))) {
            continue;
        }
        if (root == nullptr) {
            root = ReadAnimatedNode(file.Nodes[0], animations, description.Sections, typeBase, animationName);
            root->SourceName = name;
        } else {
            // The root's own name in a further file is not compared.
            AddAnimatedNode(root, file.Nodes[0], animations, animationName);
        }
        root->UpdateTransform();
    }
    if (root == nullptr) return nullptr;
    SceneLoaderLists::AddLods(*this, *root, description, typeBase);
    SceneLoaderLists::AddSprites(*this, *root, description, typeBase, SceneLoaderLists::SpriteForm::Animated);
    return root.Get();
}

CPGameObject* CPSceneLoader::BuildMeshObject(const std::string& name, const RdfDescription& description,
                                             int32_t typeBase) {
    const MeshFile::Kind kind = MeshFile::KindOfName(description.Head);
    MeshPath = "Data\\Meshes\\" + description.Head;
    ToLower(MeshPath);
    MeshFile::File read;
    const MeshFile::File* file = &read;
    // Records read for this object alone give their arrays to the nodes; a session's are
    // built from again.
    MeshFile::File* taken = nullptr;
    if (Records == nullptr) {
        if (!ReadMeshFile("Data\\Meshes\\" + description.Head, kind, read)) return nullptr;
        taken = &read;
    } else if (const auto found = Records->Meshes.find(MeshPath); found != Records->Meshes.end()) {
        file = &found->second;
    } else {
        if (!ReadMeshFile("Data\\Meshes\\" + description.Head, kind, read)) return nullptr;
        // Kept where it is while nested loads add to the table.
        file = &Records->Meshes.emplace(MeshPath, std::move(read)).first->second;
    }
    CPtr<CPGameObject> root;
    const auto build = [&](size_t i) {
        const MeshFile::Node& record = file->Nodes[i];
        MeshFile::Node* own = taken != nullptr ? &taken->Nodes[i] : nullptr;
        return kind == MeshFile::Kind::Physics ? BuildPhysicsMeshNode(record, own, description.Sections, typeBase)
                                               : BuildMeshNode(record, own, description.Sections, typeBase);
    };
    if (file->Nodes.size() == 1) {
        root = build(0);
    } else {
        root = new CPGameObject(name);
        root->RenderKind = CPGameObject::RenderGroup;
        for (size_t i = 0; i < file->Nodes.size(); ++i) root->AddChild(build(i));
    }
    root->SourceName = name;
    // The named transforms of the tail move nothing; only their presence asks for a transform
    // update here.
    if (file->HasTail) root->UpdateTransform();
    SceneLoaderLists::AddLineData(*root, description);
    SceneLoaderLists::AddSprites(*this, *root, description, typeBase, SceneLoaderLists::SpriteForm::Mesh);
    SceneLoaderLists::AddLights(*root, description);
    SceneLoaderLists::AddLods(*this, *root, description, typeBase);
    SceneLoaderLists::AddParticleSystems(*root, description);
    return root.Get();
}
