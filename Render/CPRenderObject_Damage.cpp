// The car damage model of a mesh render object: the vertices of the car's body parts (wheels
// left out) are gathered into groups of coinciding vertices and the groups into regions about
// 0.3 across, each with a box that follows the car. A hit whose ray crosses a region's box bends
// the normals of all its vertices by small random turns (the game's rand, so a seeded run dents
// the same way) and tints them, until the region has taken a damage of 1.
//
// Grouping compares every vertex with the group's first one. A small set of points (a few
// dozen, as a simple body has) is searched pairwise; a larger one takes its candidates from the
// points sorted by cells as wide as the distance limit, so building the model of a car of n
// vertices costs about n look-ups instead of n² comparisons. Both give the groups and the order
// of the plain pairwise search (members in reference order).
#include "Render/CPRenderObject.h"

#include "platform/win32/CrtRand.h"
#include "scene/CPGameObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdint>
#include <vector>

namespace {

constexpr float GroupDistance = 0.1f;
constexpr float RegionDistance = 0.3f;
constexpr float SmallRegion = 0.4f;         // boxes smaller than this get the default size
constexpr float DefaultHalfExtent = 0.3f;
constexpr float HitReach = 1.7f;            // in units of the hit's direction vector
constexpr float MinimumAmount = 0.01f;
constexpr uint32_t DentColour = 0x96FFFFFF;

const std::array<const char*, 8> WheelNames = {"w0", "w0d", "w1", "w1d", "w2", "w2d", "w3", "w3d"};

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d(a.x - b.x, a.y - b.y, a.z - b.z);
    return D3DXVec3Length(&d);
}

struct Cell {
    int64_t x, y, z;
    auto operator<=>(const Cell&) const = default;
};

int64_t CellOf(float value, float size) {
    const double cell = std::floor(static_cast<double>(value) / size);
    // Points far out or not finite share the outermost cells; they still compare by distance.
    if (!(cell > -1e15)) {
        return std::isnan(cell) ? 0 : static_cast<int64_t>(-1e15);
    }
    return static_cast<int64_t>(std::min(cell, 1e15));
}

Cell CellOf(const D3DXVECTOR3& p, float size) { return {CellOf(p.x, size), CellOf(p.y, size), CellOf(p.z, size)}; }

// Clusters as flat lists: cluster k's members are Members[Starts[k]] up to Members[Starts[k + 1]].
struct Clusters {
    std::vector<uint32_t> Members;
    std::vector<uint32_t> Starts;  // one more than there are clusters
};

// Up to this many points the pairwise search is quicker than sorting them by cells.
constexpr size_t PairwisePoints = 64;

// Clusters in order: the first point not yet taken starts one, and every later point not yet
// taken that lies nearer than `limit` to the starting point joins it. Members ascending.
// Beyond PairwisePoints, the points sorted by cell (ties by index) stand in for a hash grid: the
// cells of one x and y and three neighbouring z are one run, found by a binary search, with no
// table of lists to build.
void Cluster(const std::vector<D3DXVECTOR3>& points, float limit, Clusters& out) {
    out.Members.clear();
    out.Starts.clear();
    out.Members.reserve(points.size());
    std::vector<uint8_t> taken(points.size(), 0);
    const auto count = static_cast<uint32_t>(points.size());
    if (points.size() <= PairwisePoints) {
        for (uint32_t i = 0; i < count; ++i) {
            if (taken[i] != 0) {
                continue;
            }
            out.Starts.push_back(static_cast<uint32_t>(out.Members.size()));
            out.Members.push_back(i);
            for (uint32_t j = i + 1; j < count; ++j) {
                if (taken[j] == 0 && Distance(points[j], points[i]) < limit) {
                    taken[j] = 1;
                    out.Members.push_back(j);
                }
            }
        }
        out.Starts.push_back(static_cast<uint32_t>(out.Members.size()));
        return;
    }
    struct Entry {
        Cell cell;
        uint32_t index;
    };
    std::vector<Entry> sorted(points.size());
    for (uint32_t i = 0; i < count; ++i) {
        sorted[i] = Entry{CellOf(points[i], limit), i};
    }
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        return a.cell != b.cell ? a.cell < b.cell : a.index < b.index;
    });
    for (uint32_t i = 0; i < count; ++i) {
        if (taken[i] != 0) {
            continue;
        }
        taken[i] = 1;
        const size_t first = out.Members.size();
        out.Starts.push_back(static_cast<uint32_t>(first));
        out.Members.push_back(i);
        const Cell centre = CellOf(points[i], limit);
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const Cell low{centre.x + dx, centre.y + dy, centre.z - 1};
                const Cell high{centre.x + dx, centre.y + dy, centre.z + 1};
                auto it = std::lower_bound(sorted.begin(), sorted.end(), low,
                                           [](const Entry& e, const Cell& c) { return e.cell < c; });
                for (; it != sorted.end() && it->cell <= high; ++it) {
                    const uint32_t j = it->index;
                    if (taken[j] == 0 && Distance(points[j], points[i]) < limit) {
                        taken[j] = 1;
                        out.Members.push_back(j);
                    }
                }
            }
        }
        std::sort(out.Members.begin() + static_cast<std::ptrdiff_t>(first) + 1, out.Members.end());
    }
    out.Starts.push_back(static_cast<uint32_t>(out.Members.size()));
}

bool IsWheel(const std::string& name) {
    return std::find(WheelNames.begin(), WheelNames.end(), name) != WheelNames.end();
}

CPVertex* VertexOf(const CPVertexRef& ref) {
    if (ref.Object == nullptr || ref.Index >= ref.Object->Vertices.size()) {
        return nullptr;
    }
    return &ref.Object->Vertices[ref.Index];
}

}  // namespace

void CPRenderObject::InitDamageModel() {
    DamageEnabled = true;
    DamageRegions.clear();
    damageBoxesBehind = false;

    // Body parts: the mesh nodes of the owner's tree that are not wheels. The owner is one of
    // them when it is a mesh of another name, so its vertices are listed twice.
    std::vector<CPRenderObject*> objects{this};
    if (Owner != nullptr) {
        std::vector<CPtr<CPGameObject>> tree;
        Owner->CollectTree(tree);
        for (const CPtr<CPGameObject>& node : tree) {
            if (node->RenderKind != CPGameObject::RenderMesh || IsWheel(node->GetName())) {
                continue;
            }
            if (auto* part = dynamic_cast<CPRenderObject*>(node->RenderObject.Get())) {
                objects.push_back(part);
            }
        }
    }
    size_t vertexCount = 0;
    for (const CPRenderObject* object : objects) {
        vertexCount += object->Vertices.size();
    }
    std::vector<CPVertexRef> refs;
    std::vector<D3DXVECTOR3> positions;
    refs.reserve(vertexCount);
    positions.reserve(vertexCount);
    for (CPRenderObject* object : objects) {
        object->lists.Bump();  // its colours are written below
        for (uint32_t i = 0; i < object->Vertices.size(); ++i) {
            object->Vertices[i].Diffuse = 0xFFFFFFFF;
            refs.push_back({object, i});
            positions.push_back(object->Vertices[i].Position);
        }
    }

    Clusters vertexGroups;
    Cluster(positions, GroupDistance, vertexGroups);
    const size_t groupCount = vertexGroups.Starts.size() - 1;
    std::vector<CPDamageRegion::VertexGroup> groups(groupCount);
    std::vector<D3DXVECTOR3> groupPositions(groupCount);
    for (size_t g = 0; g < groupCount; ++g) {
        const uint32_t* first = vertexGroups.Members.data() + vertexGroups.Starts[g];
        const uint32_t* end = vertexGroups.Members.data() + vertexGroups.Starts[g + 1];
        groups[g].reserve(static_cast<size_t>(end - first));
        for (const uint32_t* m = first; m != end; ++m) {
            groups[g].push_back(refs[*m]);
        }
        groupPositions[g] = positions[*first];
    }

    Clusters regions;
    Cluster(groupPositions, RegionDistance, regions);
    DamageRegions.reserve(regions.Starts.size() - 1);
    for (size_t r = 0; r + 1 < regions.Starts.size(); ++r) {
        CPDamageRegion region;
        const uint32_t firstMember = regions.Starts[r];
        const uint32_t endMember = regions.Starts[r + 1];
        region.Groups.reserve(endMember - firstMember);
        D3DXVECTOR3 low = groupPositions[regions.Members[firstMember]];
        D3DXVECTOR3 high = low;
        for (uint32_t k = firstMember; k < endMember; ++k) {
            const uint32_t m = regions.Members[k];
            const D3DXVECTOR3& p = groupPositions[m];
            low = D3DXVECTOR3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = D3DXVECTOR3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
            region.Groups.push_back(std::move(groups[m]));
        }
        const bool same = low.x == high.x && low.y == high.y && low.z == high.z;
        if (same || Distance(low, high) < SmallRegion) {
            region.Box.Centre = low;
            region.Box.HalfExtents = D3DXVECTOR3(DefaultHalfExtent, DefaultHalfExtent, DefaultHalfExtent);
        } else {
            const D3DXVECTOR3 half((high.x - low.x) / 2, (high.y - low.y) / 2, (high.z - low.z) / 2);
            region.Box.HalfExtents = half;
            region.Box.Centre = D3DXVECTOR3(low.x + half.x, low.y + half.y, low.z + half.z);
        }
        DamageRegions.push_back(std::move(region));
    }
    // Boxes are placed now, so a hit before the first frame finds them.
    for (CPDamageRegion& region : DamageRegions) {
        if (Owner != nullptr) {
            region.Box.Place(Owner->WorldMatrix);
        } else {
            region.Box.Update();
        }
    }
}

void CPRenderObject::UpdateDamageBoxes() {
    if (!DamageEnabled || Owner == nullptr) {
        return;
    }
    damagePlacement = Owner->WorldMatrix;
    damageBoxesBehind = true;
}

void CPRenderObject::PlaceDamageBoxes() {
    if (!damageBoxesBehind) {
        return;
    }
    damageBoxesBehind = false;
    for (CPDamageRegion& region : DamageRegions) {
        if (region.Level < 1.0f) {
            region.Box.Place(damagePlacement);
        }
    }
}

const std::vector<CPDamageRegion>& CPRenderObject::GetDamageRegions() {
    PlaceDamageBoxes();
    return DamageRegions;
}

void CPRenderObject::ApplyDamage(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float amount) {
    if (!DamageEnabled || !(amount > MinimumAmount)) {
        return;
    }
    PlaceDamageBoxes();
    for (CPDamageRegion& region : DamageRegions) {
        if (!(region.Level < 1.0f)) {
            continue;
        }
        float distance = HitReach;
        D3DXPLANE plane;
        if (!region.Box.IntersectRay(origin, direction, distance, plane)) {
            continue;
        }
        region.Level += amount;
        for (const CPDamageRegion::VertexGroup& group : region.Groups) {
            for (const CPVertexRef& ref : group) {
                CPVertex* vertex = VertexOf(ref);
                if (vertex == nullptr) {
                    continue;
                }
                ref.Object->lists.Bump();  // a part of the car, this object or another
                // Three turns in [-0.05, 0.05] rad, drawn as roll, pitch, yaw.
                const float roll = 0.05f - static_cast<float>(CrtRand()) * 0.1f / 32767.0f;
                const float pitch = 0.05f - static_cast<float>(CrtRand()) * 0.1f / 32767.0f;
                const float yaw = 0.05f - static_cast<float>(CrtRand()) * 0.1f / 32767.0f;
                D3DXMATRIX turn;
                D3DXMatrixRotationYawPitchRoll(&turn, yaw, pitch, roll);
                D3DXVECTOR3 normal;
                D3DXVec3TransformNormal(&normal, &vertex->Normal, &turn);
                D3DXVec3Normalize(&vertex->Normal, &normal);
                vertex->Diffuse = DentColour;
            }
        }
    }
}
