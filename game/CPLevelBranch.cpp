/*
 * Fills and subdivides the level's scenery tree, then answers culling, ray and sphere queries on
 * it. The expected order is Build on the root, then Split() with its default depth of 0. Fill
 * clears a branch's children and query arrays, so queries after a rebuild walk the branches
 * recursively until the root is split again. Split builds each half with Fill, recurses into it,
 * and lays out the flat query arrays only once the whole tree under the root is finished.
 */
#include "game/CPLevelBranch.h"

#include "Render/CPMaterial.h"
#include "Render/CPRender.h"
#include "Render/CPRenderBatcher.h"
#include "core/ConfigVars.h"
#include "scene/CPGameObject.h"
#include "scene/CPPerspectiveCamera.h"
#include "scene/CPPickInfo.h"
#include "scene/CPRenderable.h"
#include "scene/MainView.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// The running count wraps instead of overflowing.
void AddToDrawCounter(CPRender& render, size_t count) {
    // The sum is done in uint32_t, where wrapping is defined, and then cast back to the signed
    // counter.
    render.DrawCounter =
        static_cast<int32_t>(static_cast<uint32_t>(render.DrawCounter) + static_cast<uint32_t>(count));
}

// Any axis other than 0 or 1 reads z.
float Axis(const D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Hands over the materials a branch gathers from the object's tree, in tree order: each
// static mesh node's material and, when it casts one, its shadow material.
template <class Add>
void AddMaterials(CPGameObject& object, Add&& add) {
    std::vector<CPtr<CPGameObject>> tree;
    object.CollectTree(tree);
    for (const CPtr<CPGameObject>& node : tree) {
        // Nodes that are not static meshes give neither a mesh material nor a shadow material.
        if (!node->Static || node->RenderKind != CPGameObject::RenderMesh) {
            continue;
        }
        // A node whose render object is not a CPRenderable still reaches the shadow material check
        // below.
        if (auto* renderable = dynamic_cast<CPRenderable*>(node->RenderObject.Get())) {
            CPtr<CPMaterial> material;
            renderable->GetMaterial(material);
            if (material) {
                add(material.Get());
            }
        }
        if (node->CastShadow && node->ShadowMaterial) {
            add(node->ShadowMaterial.Get());
        }
    }
}

}  // namespace

// Sets the material set's initial bucket count.
CPLevelBranch::CPLevelBranch() : Materials(MaterialBuckets) {}

// Each child's destructor calls DeleteChildren in turn, so the whole subtree is freed.
CPLevelBranch::~CPLevelBranch() { DeleteChildren(); }

void CPLevelBranch::DeleteChildren() {
    // The children are taken and the members cleared before deleting, so this branch already reads
    // as a leaf while its children are being destroyed.
    CPLevelBranch* left = Left.Get();
    CPLevelBranch* right = Right.Get();
    Left = nullptr;
    Right = nullptr;
    delete left;
    delete right;
}

void CPLevelBranch::Build(std::vector<CPtr<CPGameObject>> objects) { Fill(std::move(objects), Cfg::staticGeometry != 0); }

void CPLevelBranch::Fill(std::vector<CPtr<CPGameObject>> objects, bool writeStatic) {
    DeleteChildren();
    queryNodes.clear();
    leafObjects.clear();
    // Materials holds pointers, so the same material met in several objects is stored once.
    Materials.clear();
    DynamicObjects.clear();
    StaticObjects.clear();
    Bounds = CPBoundingBox();
    CollisionBounds = CPBoundingBox();
    // Null entries are dropped first so that every later loop may dereference each object.
    std::erase(objects, nullptr);
    Objects = std::move(objects);
    if (Objects.empty()) {
        return;
    }
    // Bounds starts from the first object's box; merging that box again in the loop leaves the
    // union unchanged.
    Bounds = Objects.front()->Bounds;
    for (const CPtr<CPGameObject>& object : Objects) {
        Bounds.Merge(object->Bounds);
        CollisionBounds.Merge(object->CollisionBounds);
    }

    for (const CPtr<CPGameObject>& object : Objects) {
        AddMaterials(*object, [this](const CPObject* material) { Materials.insert(material); });
    }

    CPtr<CPRenderBatcher> batcher;
    // Without the config flag or a renderer, static objects are still listed but nothing is
    // written to a batcher.
    if (writeStatic) {
        if (CPRender* render = GetRender(); render != nullptr) {
            batcher = render->GetDynamicBatcher();
        }
    }
    for (const CPtr<CPGameObject>& object : Objects) {
        if (!object->Static) {
            DynamicObjects.push_back(object);
            continue;
        }
        StaticObjects.push_back(object);
        if (batcher) {
            batcher->AddStaticTree(object);
        }
    }
}

void CPLevelBranch::Split(int depth) {
    // A single object, or centres that coincide, give no usable cut further down, so such a branch
    // stays a leaf too.
    if (Objects.empty() || depth >= MaxDepth) {
        return;
    }
    D3DXVECTOR3 low = Objects.front()->Bounds.Centre;
    D3DXVECTOR3 high = low;
    for (const CPtr<CPGameObject>& object : Objects) {
        const D3DXVECTOR3& c = object->Bounds.Centre;
        low = D3DXVECTOR3(std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z));
        high = D3DXVECTOR3(std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z));
    }
    // For example, centres at x = 0, 4 and 10 give a cut at x = 5.
    const D3DXVECTOR3 cut = (low + high) * 0.5f;

    const D3DXVECTOR3 extent = high - low;

    // Each object's materials, gathered once: a cut is judged by the distinct materials of its
    // halves, and only the halves of the cut kept are built.
    std::vector<std::vector<const CPObject*>> objectMaterials(Objects.size());
    for (size_t i = 0; i < Objects.size(); ++i) {
        AddMaterials(*Objects[i], [&list = objectMaterials[i]](const CPObject* material) { list.push_back(material); });
    }
    std::vector<const CPObject*> distinct;
    auto distinctMaterials = [&](const std::vector<size_t>& half) {
        distinct.clear();
        for (const size_t i : half) {
            distinct.insert(distinct.end(), objectMaterials[i].begin(), objectMaterials[i].end());
        }
        std::sort(distinct.begin(), distinct.end());
        // A material used on both sides of a cut is counted once for each half.
        return static_cast<size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
    };

    std::vector<size_t> chosenAbove;
    std::vector<size_t> chosenBelow;
    size_t best = 0;
    int chosenAxis = -1;
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<size_t> above;
        std::vector<size_t> below;
        for (size_t i = 0; i < Objects.size(); ++i) {
            (Axis(Objects[i]->Bounds.Centre, axis) <= Axis(cut, axis) ? below : above).push_back(i);
        }
        if (above.empty() || below.empty()) {
            continue;
        }
        // Fewer materials win. Equal counts go to the axis along which the centres spread
        // farther, so scenery of few materials is still cut in x and y alike rather than into
        // ever thinner slabs; equal spreads keep the earlier axis.
        const size_t sum = distinctMaterials(above) + distinctMaterials(below);
        // The first usable axis is always taken. For example, x and y both giving 3 materials,
        // with centres spread 10 along x and 40 along y, picks y.
        if (chosenAxis < 0 || sum < best || (sum == best && Axis(extent, axis) > Axis(extent, chosenAxis))) {
            chosenAbove = std::move(above);
            chosenBelow = std::move(below);
            best = sum;
            chosenAxis = axis;
        }
    }
    // With no usable axis the branch is left as a leaf.
    if (chosenAxis >= 0) {
        auto half = [this](const std::vector<size_t>& indices) {
            std::vector<CPtr<CPGameObject>> objects;
            objects.reserve(indices.size());
            for (const size_t i : indices) {
                objects.push_back(Objects[i]);
            }
            // Each half stays in a unique_ptr until both exist, so an exception while building the
            // second half still frees the first.
            auto branch = std::make_unique<CPLevelBranch>();
            // Halves pass false because the root's Build has already written every static object
            // to the batcher.
            branch->Fill(std::move(objects), false);
            return branch;
        };
        std::unique_ptr<CPLevelBranch> left = half(chosenAbove);
        std::unique_ptr<CPLevelBranch> right = half(chosenBelow);
        Left = left.release();
        Right = right.release();
        Left->Split(depth + 1);
        Right->Split(depth + 1);
    }
    // Only the outermost call lays out the query arrays, after every level below is split. Inner
    // branches keep empty arrays and answer queries recursively.
    if (depth == 0) {
        queryNodes.clear();
        leafObjects.clear();
        LayOut(*this);
    }
}

void CPLevelBranch::LayOut(const CPLevelBranch& branch) {
    // The node's slot is reserved before its children so that it precedes them. Next is filled in
    // afterwards, once the size of the subtree is known.
    const size_t index = queryNodes.size();
    queryNodes.push_back(QueryNode{branch.CollisionBounds, 0, 0, 0, branch.IsLeaf()});
    if (branch.IsLeaf()) {
        queryNodes[index].FirstObject = static_cast<uint32_t>(leafObjects.size());
        queryNodes[index].ObjectCount = static_cast<uint32_t>(branch.Objects.size());
        for (const CPtr<CPGameObject>& object : branch.Objects) {
            leafObjects.push_back(object.Get());
        }
    } else {
        LayOut(*branch.Left);
        LayOut(*branch.Right);
    }
    // For example, a root with two leaves gives nodes 0, 1 and 2, with Next values of 3, 2 and 3.
    queryNodes[index].Next = static_cast<uint32_t>(queryNodes.size());
}

CPGameObject* CPLevelBranch::DetailToDraw(CPGameObject& object, float d2) {
    // The square is taken in int64_t so that a large draw distance cannot overflow int.
    const int64_t reach = static_cast<int64_t>(Cfg::distance) * Cfg::distance;
    if (d2 > static_cast<float>(reach)) {
        return nullptr;
    }
    float bound = static_cast<float>(reach);
    // The walk assumes LodLevels is not empty; Cull calls it only for objects with at least two
    // entries.
    for (size_t k = object.LodLevels.size() - 1; k >= 1; --k) {
        const int64_t distance = object.LodLevels[k].second;
        const float squared = static_cast<float>(distance * distance);
        // Entries are visited from the last down to 1, and each one's squared distance becomes the
        // upper bound for the next. With switch distances of 100 and 300 for entries 1 and 2: at a
        // distance of 200, entry 1 is drawn; at 400, entry 2; at 50, the object itself.
        if (d2 <= bound && squared < d2) {
            return object.LodLevels[k].first.Get();
        }
        bound = squared;
    }
    return &object;
}

void CPLevelBranch::Cull(CPPerspectiveCamera* view) {
    // Culling tests visual Bounds, not CollisionBounds.
    if (view == nullptr || Objects.empty() || !view->IsBoxVisible(Bounds.Min, Bounds.Max)) {
        return;
    }
    if (!IsLeaf()) {
        Left->Cull(view);
        Right->Cull(view);
        return;
    }
    CPRender* render = GetRender();
    const CPtr<CPRenderBatcher> batcher = CPRender::StaticBatcherOf(render);
    if (!batcher) {
        return;
    }
    // The count covers every object in the leaf, including static ones that are later dropped for
    // distance.
    AddToDrawCounter(*render, Objects.size());
    for (const CPtr<CPGameObject>& object : DynamicObjects) {
        batcher->AddTree(object);
    }
    // Detail levels are judged from MainView when it is set, even while culling for another
    // camera.
    const CPPerspectiveCamera* eye = MainView != nullptr ? MainView : view;
    for (const CPtr<CPGameObject>& object : StaticObjects) {
        // Objects without substitutes are drawn at any distance.
        if (object->LodLevels.size() < 2) {
            batcher->AddTree(object);
            continue;
        }
        const D3DXVECTOR3 d = object->GetPosition() - eye->Position;
        if (CPGameObject* detail = DetailToDraw(*object, d.x * d.x + d.y * d.y + d.z * d.z); detail != nullptr) {
            batcher->AddTree(detail);
        }
    }
}

bool CPLevelBranch::RayPick(CPPickInfo& pick) {
    if (!queryNodes.empty()) {
        bool hit = false;
        for (size_t i = 0; i < queryNodes.size();) {
            const QueryNode& node = queryNodes[i];
            // On a miss the walk jumps past the node's whole subtree. On a hit it steps to the
            // next index, which is the node's first child or the next node after a leaf.
            if (!node.Bounds.IntersectSegment(pick.Origin, pick.Direction, pick.Distance)) {
                i = node.Next;
                continue;
            }
            // Inner nodes have an ObjectCount of 0, so only leaves test objects.
            for (uint32_t k = 0; k < node.ObjectCount; ++k) {
                // The walk does not stop at the first hit; every object reached is tested, so the
                // pick record sees each candidate.
                if (leafObjects[node.FirstObject + k]->RayPick(pick)) {
                    hit = true;
                }
            }
            ++i;
        }
        return hit;
    }
    if (!CollisionBounds.IntersectSegment(pick.Origin, pick.Direction, pick.Distance)) {
        return false;
    }
    if (!IsLeaf()) {
        // Both children are evaluated before combining, so a hit on the left does not skip the
        // right side.
        const bool left = Left->RayPick(pick);
        const bool right = Right->RayPick(pick);
        return left || right;
    }
    bool hit = false;
    for (const CPtr<CPGameObject>& object : Objects) {
        if (object->RayPick(pick)) {
            hit = true;
        }
    }
    return hit;
}

void CPLevelBranch::CollectInSphere(const D3DXVECTOR3& centre, float radius, std::list<CPtr<CPGameObject>>& out) {
    if (!queryNodes.empty()) {
        for (size_t i = 0; i < queryNodes.size();) {
            const QueryNode& node = queryNodes[i];
            if (!node.Bounds.IntersectSphere(centre, radius)) {
                i = node.Next;
                continue;
            }
            for (uint32_t k = 0; k < node.ObjectCount; ++k) {
                CPGameObject* object = leafObjects[node.FirstObject + k];
                if (object->CollisionBounds.IntersectSphere(centre, radius)) {
                    // The raw pointer from the flat array is wrapped into a CPtr as it is
                    // appended.
                    out.emplace_back(object);
                }
            }
            ++i;
        }
        return;
    }
    if (!CollisionBounds.IntersectSphere(centre, radius)) {
        return;
    }
    if (!IsLeaf()) {
        Left->CollectInSphere(centre, radius, out);
        Right->CollectInSphere(centre, radius, out);
        return;
    }
    for (const CPtr<CPGameObject>& object : Objects) {
        // Each object is tested on its own collision bounds, not just the leaf's union.
        if (object->CollisionBounds.IntersectSphere(centre, radius)) {
            out.push_back(object);
        }
    }
}

void CPLevelBranch::DeactivateDynamic() {
    // Static objects are left untouched.
    for (const CPtr<CPGameObject>& object : DynamicObjects) {
        object->Deactivate();
    }
}
