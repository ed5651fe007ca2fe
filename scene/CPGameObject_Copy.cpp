// Deep copies of node trees, and the node's XML description.
//
// A copy owns its render object, collision boxes, part animations, children and physics
// data; materials, resources shared by name and the script task stay shared. The render
// objects of meshes, figures, lights and sprites are the renderer's classes: the renderer's
// CPRenderObjectFactory makes their copies.
#include "scene/CPGameObject.h"

#include "core/XmlFile.h"
#include "scene/CPParticleSystem.h"
#include "scene/CPRenderObjectFactory.h"
#include "scene/NodePrefetch.h"

namespace {

// A new render object of the source's kind for `to`.
CPtr<CPObject> CopyRenderObject(CPGameObject& to, const CPGameObject& from) {
    switch (from.RenderKind) {
    case CPGameObject::RenderMesh:
    case CPGameObject::RenderAnimatedMesh:
    case CPGameObject::RenderLight:
    case CPGameObject::RenderSprite:
        if (from.RenderObject != nullptr && CPRenderObjectFactory::Instance != nullptr) {
            return CPRenderObjectFactory::Instance->CopyRenderObject(from.RenderKind, from.RenderObject.Get(), &to);
        }
        return nullptr;
    case CPGameObject::RenderParticleTask:
        // A particle system clones itself; the clone is started when the copy is activated.
        if (auto* task = dynamic_cast<CPTask*>(from.RenderObject.Get())) {
            const CPtr<CPTask> clone = task->Clone();
            if (auto* system = dynamic_cast<CPParticleSystem*>(clone.Get())) {
                system->Owner = &to;
            }
            return clone;
        }
        return nullptr;
    default:
        return nullptr;
    }
}

[[gnu::always_inline]] inline void PrefetchNode(const CPGameObject* node) { NodePrefetch::Range(node, node + 1); }

}  // namespace

// Everything of CopyFrom but the final transform update: the root of the copy recomputes the
// whole subtree once, which the children's own updates would only have repeated. A fresh
// node was made with the CopyStart constructor and already holds what that copies; nobody has
// searched it, so only the top node tells its ancestors of the new children.
void CPGameObject::CopyTree(const CPGameObject& from, bool fresh) {
    CPGameObject& to = *this;
    // A copy reads all of each source node, and the source's nodes lie scattered: the first
    // child's lines are asked for now, each later one's while its elder sibling is copied.
    if (!from.Children.empty()) {
        PrefetchNode(from.Children.front().Get());
    }
    if (!fresh) {
        to.Box = from.Box;
        to.Bounds = from.Bounds;
        to.RenderKind = from.RenderKind;
        to.XmlDocument = from.XmlDocument;
    }
    to.RenderObject = CopyRenderObject(to, from);

    // Whole boxes, each with its Local placement (a car's hull sits off its origin).
    to.CollisionBoxes.insert(to.CollisionBoxes.end(), from.CollisionBoxes.begin(), from.CollisionBoxes.end());

    for (const auto& [name, animation] : from.Animations) {
        CPtr<CPPartAnimation> copy;
        if (animation != nullptr) {
            copy = new CPPartAnimation();
            copy->CopyFrom(animation);
            copy->Target = &to;
        }
        to.AddPartAnimation(name, copy);
    }

    // The count is taken first: copying a tree into one of its own nodes must not chase its
    // own additions. Only `to` gains children here, and `to` is never `from` (a node is new or
    // CopyFrom refused it), so from.Children is read in place.
    const size_t sourceCount = from.Children.size();
    to.Children.reserve(to.Children.size() + sourceCount);
    if (sourceCount > 0) {
        to.ChildrenByName.Reserve(to.ChildrenByName.Size() + sourceCount);
    }
    size_t added = 0;
    for (size_t i = 0; i < sourceCount; ++i) {
        if (i + 1 < sourceCount) {
            PrefetchNode(from.Children[i + 1].Get());
        }
        const CPGameObject& sourceChild = *from.Children[i];
        const CPtr<CPGameObject> child(new CPGameObject(sourceChild, CPGameObject::CopyStart{}));
        child->Parent = &to;
        child->CopyTree(sourceChild, true);
        added += child->SubtreeSize + 1;
        to.Children.push_back(child);
        to.ChildrenByName.Set(child->Name, child.Get());
    }
    // The source's children end with the count a counted copy of the list leaves behind
    // (Release zeroes it).
    for (size_t i = 0; i < sourceCount; ++i) {
        from.Children[i]->Release();
    }

    to.ShadowMaterial = from.ShadowMaterial;
    to.FireMaterial = from.FireMaterial;
    to.FlameType = from.FlameType;

    if (!fresh) {
        to.Position = from.Position;
        to.Orientation = from.Orientation;
        to.ParentMatrix = from.ParentMatrix;
        to.LocalMatrix = from.LocalMatrix;
        to.WorldMatrix = from.WorldMatrix;
        to.AnimatedTransform = from.AnimatedTransform;
        to.HasAnimatedTransform = from.HasAnimatedTransform;
        SetName(from.Name);
    }
    to.TransformUpdated = false;
    to.TransformDirty = true;

    to.Visible = from.Visible;
    to.Static = from.Static;
    to.CastShadow = from.CastShadow;
    to.ScriptObject = from.ScriptObject;

    if (from.Physics != nullptr) {
        to.Physics = new CPPhysicData(&to);
        to.Physics->MainShape = from.Physics->MainShape;
        to.Physics->Shapes = from.Physics->Shapes;
        // The records' geometries belong to the source's body; the copy has none yet.
        to.Physics->MainShape.Geometry = nullptr;
        for (CPPhysicShape& shape : to.Physics->Shapes) {
            shape.Geometry = nullptr;
        }
    }
    if (fresh) {
        SubtreeSize = added;
    } else if (added > 0) {
        SubtreeChanged(static_cast<ptrdiff_t>(added));
    }
}

void CPGameObject::CopyFrom(CPtr<CPGameObject> source) {
    if (source == nullptr || source.Get() == this) {
        return;
    }
    CopyTree(*source, false);
    UpdateTransform();
}

bool CPGameObject::LoadDescription() {
    return LoadXmlFile(XmlDocument, "Data\\Descriptions\\" + DescriptionName);
}
