#include "scene/CPGameObject.h"

#include "core/CPLog.h"
#include "core/CPScriptTask.h"
#include "core/Lanes.h"
#include "core/SlotPool.h"
#include "scene/CPPhysicScene.h"
#include "scene/NodePrefetch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace {

// Rotation by q, then translation by p: the product is D3DXMatrixRotationQuaternion's matrix
// (the same floats) with p in row 3. Stored row by row, whole, so the product that reads the
// rows back right after takes them from the store buffer instead of waiting for the element
// stores to reach the cache.
void PlacementMatrix(D3DXMATRIX& out, const D3DXQUATERNION& q, const D3DXVECTOR3& p) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float m11 = 1.0f - 2.0f * (y * y + z * z), m12 = 2.0f * (x * y + z * w), m13 = 2.0f * (x * z - y * w);
    const float m21 = 2.0f * (x * y - z * w), m22 = 1.0f - 2.0f * (x * x + z * z), m23 = 2.0f * (y * z + x * w);
    const float m31 = 2.0f * (x * z + y * w), m32 = 2.0f * (y * z - x * w), m33 = 1.0f - 2.0f * (x * x + y * y);
    _mm_storeu_ps(out.m[0], _mm_setr_ps(m11, m12, m13, 0.0f));
    _mm_storeu_ps(out.m[1], _mm_setr_ps(m21, m22, m23, 0.0f));
    _mm_storeu_ps(out.m[2], _mm_setr_ps(m31, m32, m33, 0.0f));
    _mm_storeu_ps(out.m[3], _mm_setr_ps(p.x, p.y, p.z, 1.0f));
}

// Min and Max from lanes, then CPBoundingBox::UpdateCentre's sums lane by lane.
inline void SetMinMaxAndCentre(CPBoundingBox& b, __m128 min, __m128 max) {
    const __m128 half = _mm_set1_ps(0.5f);
    StoreXyz(b.Min, min);
    StoreXyz(b.Max, max);
    StoreXyz(b.HalfExtents, _mm_mul_ps(_mm_sub_ps(max, min), half));
    StoreXyz(b.Centre, _mm_mul_ps(_mm_add_ps(min, max), half));
}

// Plain nodes' storage (see SlotPool). Slots start on a cache line, so a walk that reads a
// node's first lines reads no more lines than their bytes take (from any 16-byte start they
// spill into one more about as often as not).
constexpr size_t NodeSlotAlign = 64;
constexpr size_t NodeSlotSize = (sizeof(CPGameObject) + NodeSlotAlign - 1) / NodeSlotAlign * NodeSlotAlign;
static_assert(alignof(CPGameObject) <= NodeSlotAlign);
using NodeSlots = SlotPool<NodeSlotSize, NodeSlotAlign>;

// The list of a node's children lies apart from the node: asked for once the node's first
// line is in (a turn after its lines were asked for), so the node's own update does not wait
// for it before it can ask for its children.
[[gnu::always_inline]] inline void PrefetchChildList(const CPGameObject* node) {
    if (node != nullptr && !node->GetChildren().empty()) {
        __builtin_prefetch(node->GetChildren().data());
    }
}

// A document nothing was read into, copied to or set: one a new node has, and most nodes
// keep. Parsing moves a document's cursor off a new one's and copies take the cursor along, so
// such a document never saw a byte-order mark either (the one field no getter shows).
bool IsNewDocument(const TiXmlDocument& document) {
    static const TiXmlDocument fresh;
    return document.FirstChild() == nullptr && document.ValueStr() == fresh.ValueStr() &&
           document.GetUserData() == nullptr && document.Row() == fresh.Row() &&
           document.Column() == fresh.Column() && document.Error() == fresh.Error() &&
           document.ErrorId() == fresh.ErrorId() && std::strcmp(document.ErrorDesc(), fresh.ErrorDesc()) == 0 &&
           document.ErrorRow() == fresh.ErrorRow() && document.ErrorCol() == fresh.ErrorCol() &&
           document.TabSize() == fresh.TabSize();
}

}  // namespace

void* CPGameObject::operator new(size_t size) {
    if (!NodeSlots::Enabled || size != sizeof(CPGameObject)) {
        return ::operator new(size);
    }
    return NodeSlots::Take();
}

void CPGameObject::operator delete(void* memory, size_t size) {
    if (memory == nullptr) {
        return;
    }
    if (!NodeSlots::Enabled || size != sizeof(CPGameObject)) {
        ::operator delete(memory);
        return;
    }
    NodeSlots::Give(memory);
}

// The name tables start empty rather than with a hundred buckets each: most nodes are leaves,
// and the buckets of ten thousand nodes would cost megabytes and the walks their cache.
CPGameObject::CPGameObject(std::string name) : Orientation(0.0f, 0.0f, 0.0f, 1.0f), Name(std::move(name)) {
    D3DXMatrixIdentity(&ParentMatrix);
    D3DXMatrixIdentity(&LocalMatrix);
    D3DXMatrixIdentity(&WorldMatrix);
    D3DXMatrixIdentity(&AnimatedTransform);
}

// The copied members are initialised from the source at once rather than set to a new
// node's values and overwritten; a new document is not copied, as it equals the one a new
// node starts with.
CPGameObject::CPGameObject(const CPGameObject& source, CopyStart)
    : RenderKind(source.RenderKind),
      HasAnimatedTransform(source.HasAnimatedTransform),
      Bounds(source.Bounds),
      Position(source.Position),
      Orientation(source.Orientation),
      ParentMatrix(source.ParentMatrix),
      LocalMatrix(source.LocalMatrix),
      WorldMatrix(source.WorldMatrix),
      Box(source.Box),
      Name(source.Name),
      AnimatedTransform(source.AnimatedTransform) {
    if (!IsNewDocument(source.XmlDocument)) {
        XmlDocument = source.XmlDocument;
    }
}

CPGameObject::~CPGameObject() {
    CPGameObject::Deactivate();
    if (Parent != nullptr) {
        Parent->DetachChild(this);
        Parent = nullptr;
    }
    for (const CPtr<CPGameObject>& child : Children) {
        if (child != nullptr && child->Parent == this) {
            child->Parent = nullptr;
        }
    }
    if (RenderKind == RenderParticleTask && RenderObject != nullptr) {
        if (auto* task = dynamic_cast<CPTask*>(RenderObject.Get())) {
            task->Stop();
        }
    }
    CPPhysicScene::ForgetNode(this);
    // Part animations that outlive the node (their owner deletes them) move nothing any more.
    for (const auto& [name, animation] : Animations) {
        if (animation != nullptr && animation->Target == this) {
            animation->Target = nullptr;
        }
    }
    // Counted members in the order they let go.
    Car = nullptr;
    Physics = nullptr;
    RenderObject = nullptr;
    FireMaterial = nullptr;
    ShadowMaterial = nullptr;
    Children.clear();
    ChildrenByName.Clear();
    IdleAnimation = nullptr;
    Animations.clear();
    LodLevels.clear();
}

CPtr<CPScriptTask> CPGameObject::GetScriptObject() const { return CPtr<CPScriptTask>(LiveScriptObject()); }

CPScriptTask* CPGameObject::LiveScriptObject() const {
    if (ScriptObject == nullptr) {
        return nullptr;
    }
    // Only the address is compared; a different object now living there is not a task of ours
    // unless it is a script task.
    CPObject* live = CPObject::FindLive(static_cast<const void*>(ScriptObject));
    return live != nullptr ? dynamic_cast<CPScriptTask*>(live) : nullptr;
}

void CPGameObject::SetPosition(const D3DXVECTOR3& position) {
    ForEachSubstitute([&](CPGameObject& lod) { lod.SetPosition(position); });
    Position = position;
    TransformUpdated = false;
    TransformDirty = true;
    if (Physics != nullptr) {
        Physics->SetPosition(position);
    }
}

void CPGameObject::SetOrientation(const D3DXQUATERNION& orientation) {
    ForEachSubstitute([&](CPGameObject& lod) { lod.SetOrientation(orientation); });
    Orientation = orientation;
    TransformUpdated = false;
    TransformDirty = true;
    if (Physics != nullptr) {
        Physics->SetOrientation(orientation);
    }
}

void CPGameObject::SetPlacement(const D3DXVECTOR3& position, const D3DXQUATERNION& orientation) {
    ForEachSubstitute([&](CPGameObject& lod) { lod.SetPlacement(position, orientation); });
    Orientation = orientation;
    Position = position;
    TransformUpdated = false;
    TransformDirty = true;
    if (Physics != nullptr) {
        Physics->SetOrientation(orientation);
        Physics->SetPosition(position);
    }
}

void CPGameObject::SetAnimatedTransform(const D3DXMATRIX& local) {
    ForEachSubstitute([&](CPGameObject& lod) { lod.SetAnimatedTransform(local); });
    AnimatedTransform = local;
    HasAnimatedTransform = true;
    TransformUpdated = false;
    TransformDirty = true;
}

void CPGameObject::ClearAnimatedTransform() {
    ForEachSubstitute([](CPGameObject& lod) { lod.ClearAnimatedTransform(); });
    if (HasAnimatedTransform) {
        HasAnimatedTransform = false;
        TransformUpdated = false;
        TransformDirty = true;
    }
}

void CPGameObject::UpdateTransform() {
    if (!TransformDirty) {
        return;
    }
    // A zero shadow matrix (no level loaded) projects nothing; the bounds skip its corners.
    UpdateSubtree(CPShadowProjection::Current());
}

void CPGameObject::UpdateSubtree(const CPShadowProjection& shadow) {
    ForEachSubstitute([](CPGameObject& lod) { lod.UpdateTransform(); });

    // The children's lines are asked for now, two ahead of their turn (their boxes one
    // ahead), so their memory arrives while this node and the earlier children are worked on.
    const size_t childCount = Children.size();
    for (size_t i = 0; i < childCount && i < 2; ++i) {
        NodePrefetch::ForTransform(Children[i].Get());
    }

    if (HasAnimatedTransform) {
        LocalMatrix = AnimatedTransform;
    } else {
        PlacementMatrix(LocalMatrix, Orientation, Position);
    }
    D3DXMatrixMultiply(&WorldMatrix, &LocalMatrix, &ParentMatrix);

    for (CPBox& box : CollisionBoxes) {
        box.Place(WorldMatrix);
    }
    Box.Place(WorldMatrix);
    // Bounds' centre and half extents are set once at the end, from the final Min and Max;
    // the collision bounds' likewise (as FromBoxes and a merge would have set them).
    // Min and Max merged in lanes (min and max take them as D3DXVec3Minimize / Maximize do),
    // kept in registers over the children.
    __m128 boundsMin = LoadXyz(Box.Min);
    __m128 boundsMax = LoadXyz(Box.Max);
    __m128 collisionMin;
    __m128 collisionMax;
    const bool hasCollision = !CollisionBoxes.empty();
    if (hasCollision) {
        // CPBoundingBox::FromBoxes in lanes: the first box's bounds, widened by the others.
        collisionMin = LoadXyz(CollisionBoxes.front().Min);
        collisionMax = LoadXyz(CollisionBoxes.front().Max);
        for (const CPBox& box : CollisionBoxes) {
            collisionMin = _mm_min_ps(collisionMin, LoadXyz(box.Min));
            collisionMax = _mm_max_ps(collisionMax, LoadXyz(box.Max));
        }
    } else {
        CollisionBounds = CPBoundingBox();  // most inner nodes: constants, no call
        collisionMin = _mm_set1_ps(CPBoundingBox().Min.x);
        collisionMax = _mm_set1_ps(CPBoundingBox().Max.x);
    }

    for (size_t i = 0; i < childCount; ++i) {
        if (i + 2 < childCount) {
            NodePrefetch::ForTransform(Children[i + 2].Get());
        }
        if (i + 1 < childCount) {
            NodePrefetch::Boxes(Children[i + 1].Get());
            PrefetchChildList(Children[i + 1].Get());
        }
        CPGameObject* child = Children[i].Get();
        child->ParentMatrix = WorldMatrix;
        child->TransformUpdated = false;
        child->TransformDirty = true;
        child->UpdateSubtree(shadow);
        collisionMin = _mm_min_ps(collisionMin, LoadXyz(child->CollisionBounds.Min));
        collisionMax = _mm_max_ps(collisionMax, LoadXyz(child->CollisionBounds.Max));
        boundsMin = _mm_min_ps(boundsMin, LoadXyz(child->Bounds.Min));
        boundsMax = _mm_max_ps(boundsMax, LoadXyz(child->Bounds.Max));
    }
    if (hasCollision || childCount > 0) {
        SetMinMaxAndCentre(CollisionBounds, collisionMin, collisionMax);
    }
    if (CastShadow && shadow.Projects() && !shadow.ExtendInLanes(boundsMin, boundsMax)) {
        StoreXyz(Bounds.Min, boundsMin);
        StoreXyz(Bounds.Max, boundsMax);
        Bounds.ExtendByShadow(shadow);
        boundsMin = LoadXyz(Bounds.Min);
        boundsMax = LoadXyz(Bounds.Max);
    }
    SetMinMaxAndCentre(Bounds, boundsMin, boundsMax);
    TransformUpdated = true;
    TransformDirty = false;
}

bool CPGameObject::AddChild(CPtr<CPGameObject> child) {
    if (child == nullptr) {
        return false;
    }
    for (const CPGameObject* node = this; node != nullptr; node = node->Parent) {
        if (node == child.Get()) {
            CPLog::GetInstance().Write(0, "CPGameObject::AddChild: \"%s\" would become its own descendant under \"%s\"\n",
                                       child->Name.c_str(), Name.c_str());
            return false;
        }
    }
    if (child->Parent != nullptr) {
        child->Parent->DetachChild(child.Get());
    }
    child->Parent = this;
    Children.push_back(child);
    ChildrenByName.Set(child->Name, child.Get());
    SubtreeChanged(static_cast<ptrdiff_t>(child->SubtreeSize + 1));
    return true;
}

void CPGameObject::DetachChild(CPGameObject* child) {
    SubtreeChanged(-static_cast<ptrdiff_t>(child->SubtreeSize + 1));
    Children.erase(std::remove(Children.begin(), Children.end(), child), Children.end());
    ReleaseNameEntry(child, child->Name);
}

void CPGameObject::SetName(std::string name) {
    if (name == Name) {
        return;
    }
    const std::string old = std::exchange(Name, std::move(name));
    if (Parent != nullptr) {
        Parent->ReleaseNameEntry(this, old);
        // The entry of the new name is the last child of that name: this one, unless a later
        // sibling bears it too.
        CPGameObject* last = Parent->LastChildNamed(Name);
        const ChildNameTable::Entry* entry = Parent->ChildrenByName.Find(std::string_view(Name));
        if (entry == nullptr || entry->Node != last) {
            Parent->ChildrenByName.Set(Name, last);
        }
        Parent->SubtreeChanged(0);
    }
}

// Sibling names mostly differ in their last letter ("part12", "part13"), which is looked at
// before the whole.
CPGameObject* CPGameObject::LastChildNamed(const std::string& name) const {
    const size_t length = name.size();
    const char last = length > 0 ? name[length - 1] : '\0';
    const auto found = std::find_if(Children.rbegin(), Children.rend(), [&](const CPtr<CPGameObject>& c) {
        const std::string& other = c->Name;
        return other.size() == length && (length == 0 || other[length - 1] == last) && other == name;
    });
    return found != Children.rend() ? found->Get() : nullptr;
}

void CPGameObject::ReleaseNameEntry(const CPGameObject* child, const std::string& name) {
    ChildNameTable::Entry* entry = ChildrenByName.Find(std::string_view(name));
    if (entry == nullptr || entry->Node != child) {
        return;  // a later child of the name holds the entry
    }
    // An earlier child of the same name takes the entry back.
    if (CPGameObject* survivor = LastChildNamed(name)) {
        ChildNameTable::Point(*entry, survivor);
    } else {
        ChildrenByName.Erase(entry);
    }
}

void CPGameObject::SubtreeChanged(ptrdiff_t nodes) {
    for (CPGameObject* node = this; node != nullptr; node = node->Parent) {
        node->SubtreeRevision.Bump();
        node->SubtreeSize += static_cast<size_t>(nodes);
    }
}

CPGameObject* CPGameObject::WalkSubtree(const CPGameObject& node, const HashedName& name, size_t& work) {
    if (node.Children.empty()) {
        return nullptr;
    }
    work += node.Children.size();
    const ChildNameTable::Entry* entry = node.ChildrenByName.Find(name);
    if (entry != nullptr && entry->Node != nullptr) {
        return entry->Node;
    }
    // A leaf child has nothing to search: it costs no call. The next sibling's child list and
    // name table, which lie apart from its first lines, are asked for while this one is
    // searched.
    for (size_t i = 0; i < node.Children.size(); ++i) {
        if (i + 1 < node.Children.size()) {
            const CPGameObject* next = node.Children[i + 1].Get();
            NodePrefetch::Range(&next->Children, &next->Children + 1);
            NodePrefetch::Range(&next->ChildrenByName, &next->ChildrenByName + 1);
        }
        const CPGameObject& child = *node.Children[i];
        if (child.Children.empty()) {
            continue;
        }
        if (CPGameObject* found = WalkSubtree(child, name, work)) {
            return found;
        }
    }
    return nullptr;
}

namespace {

constexpr size_t kIndexUsed = ~(~size_t(0) >> 1);  // the top bit: a used slot
// How many subtrees' worth of children the walks look at before the index is built: a build
// (11 111 nodes, its storage reused) took about as long as five walks that found nothing, so
// a subtree searched a few times per change pays at most about half again its walks.
constexpr size_t kWalksPerBuild = 8;

}  // namespace

void CPGameObject::NameIndex::Collect(const CPGameObject& node, std::vector<Named>& out) {
    if (node.Children.empty()) {
        return;
    }
    node.ChildrenByName.ForEach([&](const ChildNameTable::Entry& entry, size_t hash) {
        if (entry.Node != nullptr) {
            out.push_back({hash, entry.Node});
        }
    });
    for (const CPtr<CPGameObject>& child : node.Children) {
        Collect(*child, out);
    }
}

// Each entry of a name table lies under its child's present name (SetName keeps it so), so
// the index holds nodes alone and compares their names. The hashes come from the tables: the
// nodes' own lines are not read unless two names share one.
void CPGameObject::NameIndex::Build(const CPGameObject& root) {
    std::vector<Named> named;
    named.reserve(root.SubtreeSize);
    Collect(root, named);
    size_t slots = 16;
    while (slots < named.size() * 2) {
        slots *= 2;
    }
    Tags.assign(slots, 0);
    Nodes.assign(slots, nullptr);
    const size_t mask = slots - 1;
    for (const Named& name : named) {
        const size_t tag = name.Hash | kIndexUsed;
        size_t i = name.Hash & mask;
        // The first of a name stays.
        while (Tags[i] != 0 && !(Tags[i] == tag && Nodes[i]->Name == name.Node->Name)) {
            i = (i + 1) & mask;
        }
        if (Tags[i] == 0) {
            Tags[i] = tag;
            Nodes[i] = name.Node;
        }
    }
}

CPGameObject* CPGameObject::NameIndex::Find(const HashedName& name) const {
    const size_t mask = Tags.size() - 1;
    const size_t tag = name.Hash | kIndexUsed;
    for (size_t i = name.Hash & mask;; i = (i + 1) & mask) {
        if (Tags[i] == 0) {
            return nullptr;
        }
        if (Tags[i] == tag && Nodes[i]->Name == name.Name) {
            return Nodes[i];
        }
    }
}

CPGameObject* CPGameObject::SearchSubtree(const HashedName& name) const {
    if (Children.empty()) {
        return nullptr;
    }
    const RevisionKey key{Children.data(), Children.size(), SubtreeRevision.Value()};
    if (SearchIndex != nullptr && SearchIndex->Key == key) {
        return SearchIndex->Find(name);
    }
    if (WalkedAt != key.Count) {
        WalkedAt = key.Count;
        WalkWork = 0;
    }
    if (WalkWork < kWalksPerBuild * SubtreeSize) {
        return WalkSubtree(*this, name, WalkWork);
    }
    if (SearchIndex == nullptr) {
        SearchIndex = std::make_unique<NameIndex>();
    }
    SearchIndex->Build(*this);
    SearchIndex->Key = key;
    return SearchIndex->Find(name);
}

CPtr<CPGameObject> CPGameObject::FindChild(const std::string& name) const {
    return CPtr<CPGameObject>(SearchSubtree(HashedName(name)));
}

CPtr<CPGameObject> CPGameObject::FindChild(const HashedName& name) const {
    return CPtr<CPGameObject>(SearchSubtree(name));
}

CPtr<CPGameObject> CPGameObject::GetChild(const std::string& name) const { return GetChild(HashedName(name)); }

CPtr<CPGameObject> CPGameObject::GetChild(const HashedName& name) const {
    const ChildNameTable::Entry* entry = ChildrenByName.Find(name);
    return entry != nullptr ? CPtr<CPGameObject>(entry->Node) : CPtr<CPGameObject>();
}

void CPGameObject::CollectTree(std::vector<CPtr<CPGameObject>>& out) {
    out.push_back(CPtr<CPGameObject>(this));
    for (const CPtr<CPGameObject>& child : Children) {
        child->CollectTree(out);
    }
}

void CPGameObject::SetStatic(bool isStatic) {
    Static = isStatic;
    ForEachSubstitute([&](CPGameObject& lod) { lod.SetStatic(isStatic); });
}

void CPGameObject::SetCastShadow(bool castShadow) {
    CastShadow = castShadow;
    for (const CPtr<CPGameObject>& child : Children) {
        child->SetCastShadow(castShadow);
    }
    ForEachSubstitute([&](CPGameObject& lod) { lod.SetCastShadow(castShadow); });
}

void CPGameObject::SetScriptObject(CPtr<CPScriptTask> task) {
    if (task == nullptr) {
        return;
    }
    ScriptObject = task.Get();
    ClearStaticInSubtree();
}

void CPGameObject::ClearStaticInSubtree() {
    Static = false;
    for (const CPtr<CPGameObject>& child : Children) {
        child->ClearStaticInSubtree();
    }
}

void CPGameObject::SetBounds(const CPBox& box) {
    Box = box;
    Bounds.FromBox(Box);
}

void CPGameObject::AddLodLevel(CPtr<CPGameObject> object, int32_t distance) {
    LodLevels.emplace_back(object, distance);
}
