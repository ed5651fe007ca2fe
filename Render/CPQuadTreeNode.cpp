#include "Render/CPQuadTreeNode.h"

#include "Render/CPRender.h"
#include "Render/CPRenderBatcher.h"
#include "core/ConfigVars.h"
#include "scene/CPGameObject.h"
#include "scene/CPPerspectiveCamera.h"
#include "scene/NodePrefetch.h"

#include <algorithm>

namespace {

// The running count wraps instead of overflowing: it passes the int range after hours of play.
void AddToDrawCounter(CPRender& render, size_t count) {
    render.DrawCounter =
        static_cast<int32_t>(static_cast<uint32_t>(render.DrawCounter) + static_cast<uint32_t>(count));
}

// The first lines of a node's render object, where a mesh keeps what batching reads.
[[gnu::always_inline]] inline void PrefetchRenderObject(const CPGameObject* node) {
    if (node != nullptr) {
        if (const CPObject* object = node->RenderObject.Get(); object != nullptr) {
            NodePrefetch::Range(object, reinterpret_cast<const char*>(object) + 2 * NodePrefetch::kLine);
        }
    }
}

}  // namespace

CPQuadTreeNode::~CPQuadTreeNode() {
    for (auto& child : Children) {
        child.reset();
    }
    Box.reset();
    Objects.clear();
    SingleObjects.clear();
}

void CPQuadTreeNode::SetBounds(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfExtents) {
    Box = std::make_unique<CPBoundingBox>(CPBoundingBox::Around(centre, halfExtents));
}

void CPQuadTreeNode::SetChild(int index, CPQuadTreeNode* child) {
    if (index < 0 || index >= 4) {
        delete child;
        return;
    }
    Children[static_cast<size_t>(index)].reset(child);
}

void CPQuadTreeNode::AddObject(CPtr<CPGameObject> object) { Objects.push_back(object); }

int CPQuadTreeNode::Levels() { return std::min(Cfg::quadlevels, MaxLevels); }

int CPQuadTreeNode::QuadrantOf(const D3DXVECTOR3& point, const D3DXVECTOR3& centre) {
    const bool largerX = point.x >= centre.x;
    const bool largerY = point.y >= centre.y;
    if (largerX) {
        return largerY ? 1 : 2;
    }
    return largerY ? 3 : 0;
}

void CPQuadTreeNode::Build(std::vector<CPtr<CPGameObject>>& objects, int depth) {
    if (!Box) {
        SetBounds(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    }
    if (depth >= Levels()) {
        CPBoundingBox bounds = *Box;
        bool first = true;
        for (const CPtr<CPGameObject>& object : objects) {
            if (!object) {
                continue;
            }
            if (first) {
                bounds = object->Bounds;
                first = false;
            }
            AddObject(object);
            bounds.Merge(object->Bounds);
        }
        SetBounds(bounds.Centre, bounds.HalfExtents);
        return;
    }

    const D3DXVECTOR3 c = Box->Centre;
    const D3DXVECTOR3 h = Box->HalfExtents;
    const D3DXVECTOR3 q(h.x / 2.0f, h.y / 2.0f, h.z);
    const D3DXVECTOR3 centres[4] = {
        D3DXVECTOR3(c.x - q.x, c.y - q.y, c.z),
        D3DXVECTOR3(c.x + q.x, c.y + q.y, c.z),
        D3DXVECTOR3(c.x + q.x, c.y - q.y, c.z),
        D3DXVECTOR3(c.x - q.x, c.y + q.y, c.z),
    };
    std::unique_ptr<CPQuadTreeNode> children[4];
    std::vector<CPtr<CPGameObject>> parts[4];
    for (int i = 0; i < 4; ++i) {
        children[i] = std::make_unique<CPQuadTreeNode>();
        children[i]->SetBounds(centres[i], q);
    }
    for (const CPtr<CPGameObject>& object : objects) {
        if (object) {
            parts[QuadrantOf(object->Bounds.Centre, c)].push_back(object);
        }
    }
    for (int i = 0; i < 4; ++i) {
        children[i]->Build(parts[i], depth + 1);
    }
    CPBoundingBox bounds = *children[0]->Box;
    for (int i = 1; i < 4; ++i) {
        bounds.Merge(*children[i]->Box);
    }
    SetBounds(bounds.Centre, bounds.HalfExtents);
    for (int i = 0; i < 4; ++i) {
        SetChild(i, children[i].release());
    }
}

void CPQuadTreeNode::Visit(CPPerspectiveCamera* camera) {
    if (camera == nullptr) {
        return;
    }
    // Leaves hold a few objects each: handed over leaf by leaf, the memory of each leaf's
    // first objects would be asked for only just before their turn. The near leaves are
    // found first, then their objects handed over in one stream that asks ahead across leaves.
    thread_local std::vector<const CPQuadTreeNode*> leaves;  // kept for its capacity
    leaves.clear();
    GatherNear(*camera, leaves);
    if (leaves.empty()) {
        return;
    }
    CPRender* render = GetRender();
    const CPtr<CPRenderBatcher> batcher = CPRender::StaticBatcherOf(render);
    if (!batcher) {
        return;
    }
    HandOver(leaves, *render, *batcher);
}

void CPQuadTreeNode::GatherNear(const CPPerspectiveCamera& camera, std::vector<const CPQuadTreeNode*>& leaves) const {
    // Each child's box is a block of its own: the four are asked for together rather than
    // met one at a time after each sibling's subtree.
    for (const auto& child : Children) {
        if (child) {
            __builtin_prefetch(child->Box.get());
        }
    }
    bool leaf = true;
    for (const auto& child : Children) {
        if (!child) {
            continue;
        }
        leaf = false;
        ++VisitedNodes;
        if (child->Box && camera.IsBoxVisible(child->Box->Min, child->Box->Max)) {
            child->GatherNear(camera, leaves);
        }
    }
    if (!leaf || Objects.empty() || !Box) {
        return;
    }
    const D3DXVECTOR3 d = camera.Position - Box->Centre;
    const double squared = static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                           static_cast<double>(d.z) * d.z;
    const int64_t reach = static_cast<int64_t>(Cfg::distance) * Cfg::distance;
    if (squared < static_cast<double>(reach)) {
        leaves.push_back(this);
    }
}

void CPQuadTreeNode::HandOver(const std::vector<const CPQuadTreeNode*>& leaves, CPRender& render,
                              CPRenderBatcher& batcher) {
    // The objects in the order the leaves hand them over, each leaf's Objects (whole trees)
    // before its SingleObjects (the node alone); the count as each leaf would add it.
    thread_local std::vector<std::pair<const CPtr<CPGameObject>*, bool>> stream;  // node, whole tree
    stream.clear();
    for (const CPQuadTreeNode* leaf : leaves) {
        AddToDrawCounter(render, leaf->Objects.size());
        for (const CPtr<CPGameObject>& object : leaf->Objects) {
            if (object) {
                stream.emplace_back(&object, true);
            }
        }
        AddToDrawCounter(render, leaf->SingleObjects.size());
        for (const CPtr<CPGameObject>& object : leaf->SingleObjects) {
            if (object) {
                stream.emplace_back(&object, false);
            }
        }
    }
    // NodesAhead steps ahead the node's lines are asked for, MeshesAhead steps ahead (once the
    // node's are in) its render object's: batching reads both.
    constexpr size_t NodesAhead = 8;
    constexpr size_t MeshesAhead = 4;
    const size_t count = stream.size();
    for (size_t i = 0; i < std::min(count, NodesAhead); ++i) {
        NodePrefetch::ForFrame(stream[i].first->Get());
    }
    for (size_t i = 0; i < count; ++i) {
        if (i + NodesAhead < count) {
            NodePrefetch::ForFrame(stream[i + NodesAhead].first->Get());
        }
        if (i + MeshesAhead < count) {
            PrefetchRenderObject(stream[i + MeshesAhead].first->Get());
        }
        if (stream[i].second) {
            batcher.AddTree(*stream[i].first);
        } else {
            batcher.AddObject(*stream[i].first);
        }
    }
}
