/*
 * Keeps a ring of SlotCount dynamic vertex and index buffer pairs in the default pool for
 * per-frame geometry. A caller locks the current slot (discarded unless Append is set), writes
 * renderables through Add and AddIndices at the cursors, then unlocks, which moves to the next
 * slot. Written and WriteVertex record each object's running vertex position since the last
 * Forget, so an object is written once and Find can place it later. stamp lets a static mesh cache
 * that position itself. Losing the device releases the buffers and forgets every position.
 */
#include "Render/CPIVertexBuffer.h"

#include "Render/CPRender.h"
#include "Render/CPRenderObject.h"
#include "Render/VertexTransform.h"
#include "core/CPLog.h"
#include "core/ExactCast.h"
#include "scene/CPRenderable.h"

#include <algorithm>
#include <type_traits>

namespace {

constexpr const char* SourceName = "Render/PIVertexBuffer";
constexpr int VertexLockLine = 167;
constexpr int IndexLockLine = 190;
constexpr DWORD DynamicUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

}  // namespace

CPIVertexBuffer::CPIVertexBuffer(int slots, uint32_t vertexCapacity, uint32_t indexCapacity)
    : SlotCount(std::max(slots, 1)), VertexCapacity(vertexCapacity), IndexCapacity(indexCapacity),
      stamp(NextStamp()) {
    CreateBuffers();
}

uint64_t CPIVertexBuffer::NextStamp() {
    // One counter shared by every ring, so no two rings, and no ring across a Forget, share a
    // stamp.
    static uint64_t last = 0;
    return ++last;
}

CPIVertexBuffer::~CPIVertexBuffer() {
    if (Locked) {
        Unlock(true);
    }
    ReleaseBuffers();
}

void CPIVertexBuffer::CreateBuffers() {
    // The lists always hold SlotCount entries; without a device or with a zero capacity they stay
    // null, and Lock then returns false.
    VertexBuffers.assign(static_cast<size_t>(SlotCount), nullptr);
    IndexBuffers.assign(static_cast<size_t>(SlotCount), nullptr);
    CPRender* render = GetRender();
    IDirect3DDevice9* device = render != nullptr ? render->Device : nullptr;
    if (device == nullptr || VertexCapacity == 0 || IndexCapacity == 0) {
        return;
    }
    for (size_t i = 0; i < VertexBuffers.size(); ++i) {
        if (FAILED(ReportDXError(device->CreateVertexBuffer(VertexCapacity * sizeof(CPVertex), DynamicUsage,
                                                           CPVertexFVF, D3DPOOL_DEFAULT, &VertexBuffers[i],
                                                           nullptr),
                                 SourceName, __LINE__)) ||
            FAILED(ReportDXError(device->CreateIndexBuffer(IndexCapacity * sizeof(uint16_t), DynamicUsage,
                                                          D3DFMT_INDEX16, D3DPOOL_DEFAULT, &IndexBuffers[i],
                                                          nullptr),
                                 SourceName, __LINE__))) {
            // A ring with a hole would fail one lock in SlotCount: it has no buffers at all.
            ReleaseBuffers();
            VertexBuffers.assign(static_cast<size_t>(SlotCount), nullptr);
            IndexBuffers.assign(static_cast<size_t>(SlotCount), nullptr);
            return;
        }
    }
}

void CPIVertexBuffer::ReleaseBuffers() {
    for (IDirect3DVertexBuffer9*& buffer : VertexBuffers) {
        SafeRelease(buffer);
    }
    for (IDirect3DIndexBuffer9*& buffer : IndexBuffers) {
        SafeRelease(buffer);
    }
}

void CPIVertexBuffer::OnLostDevice() {
    if (Locked) {
        Unlock(true);
    }
    // Default-pool buffers must be released before the device can be reset.
    ReleaseBuffers();
    Forget();
}

void CPIVertexBuffer::OnResetDevice() {
    CreateBuffers();
    // Writing restarts at slot 0 on the new buffers.
    Current = 0;
    Refill = true;
}

bool CPIVertexBuffer::Lock(int vertexCount, int indexCount, bool lockVertices, int slot) {
    if (Locked) {
        return false;
    }
    // -1 keeps the current slot; any other value outside 0 to SlotCount-1 fails without changing
    // it.
    if (slot != -1) {
        if (slot < 0 || slot >= SlotCount) {
            return false;
        }
        Current = slot;
    }
    // Without Append each lock discards the slot's earlier contents, so the driver need not wait
    // for draws still reading them.
    const DWORD flags = Append ? D3DLOCK_NOSYSLOCK : (D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    IndicesWritten = 0;
    VerticesWritten = 0;
    const size_t index = static_cast<size_t>(Current);
    IDirect3DVertexBuffer9* vertexBuffer = VertexBuffers[index];
    IDirect3DIndexBuffer9* indexBuffer = IndexBuffers[index];
    if (vertexBuffer == nullptr || indexBuffer == nullptr) {
        return false;
    }
    // A count of 0 or less means the whole buffer: vertexCount 0 locks all VertexCapacity vertices
    // by passing size 0 to Lock, while 5000 against a capacity of 4096 locks 4096.
    const uint32_t vertices = vertexCount <= 0 ? VertexCapacity : std::min<uint32_t>(vertexCount, VertexCapacity);
    const uint32_t indices = indexCount <= 0 ? IndexCapacity : std::min<uint32_t>(indexCount, IndexCapacity);

    // The index buffer is locked only once the vertex buffer is, and a failure unlocks only
    // what this call locked.
    void* vertexData = nullptr;
    if (lockVertices) {
        const HRESULT hr = vertexBuffer->Lock(0, vertexCount <= 0 ? 0 : vertices * sizeof(CPVertex), &vertexData, flags);
        if (FAILED(ReportDXError(hr, SourceName, VertexLockLine))) {
            return false;
        }
    }
    void* indexData = nullptr;
    const HRESULT hr = indexBuffer->Lock(IndicesWritten * sizeof(uint16_t),
                                         indexCount <= 0 ? 0 : indices * sizeof(uint16_t), &indexData, flags);
    if (FAILED(ReportDXError(hr, SourceName, IndexLockLine))) {
        if (lockVertices) {
            vertexBuffer->Unlock();
        }
        return false;
    }
    VertexCursor = static_cast<CPVertex*>(vertexData);
    IndexCursor = static_cast<uint16_t*>(indexData);
    VertexStart = vertexData;
    IndexStart = indexData;
    verticesLocked = lockVertices;
    LockedVertices = lockVertices ? vertices : 0;
    LockedIndices = indices;
    if (!Append) {
        // Discarded: what earlier locks left in this slot is gone.
        std::erase_if(sessions, [this](const Session& session) { return session.Slot == Current; });
    }
    // Each lock opens an empty vertex range at WriteVertex, which AddAs extends.
    sessions.push_back(Session{Current, WriteVertex, WriteVertex});
    Locked = true;
    return true;
}

void CPIVertexBuffer::Unlock(bool unlockVertices) {
    if (!Locked) {
        return;
    }
    const size_t index = static_cast<size_t>(Current);
    if (unlockVertices && verticesLocked) {
        VertexBuffers[index]->Unlock();
    }
    IndexBuffers[index]->Unlock();
    // Round robin: with three slots, unlocking slot 2 makes slot 0 current.
    Current = Current + 1 >= SlotCount ? 0 : Current + 1;
    Locked = false;
    verticesLocked = false;
    VertexCursor = nullptr;
    IndexCursor = nullptr;
    LockedVertices = 0;
    LockedIndices = 0;
}

void CPIVertexBuffer::Refuse(const char* why, CPRenderable* object) const {
    CPLog::GetInstance().Write(0, "CPIVertexBuffer::Add refused %s: %s\n", object->GetTypeName().c_str(), why);
}

bool CPIVertexBuffer::Add(CPRenderable* object) {
    if (object == nullptr) {
        return false;
    }
    // Nearly every object is a plain mesh: its calls are made by name, not through the table.
    if (auto* mesh = ExactCast<CPRenderObject>(object); mesh != nullptr) {
        return AddAs(mesh);
    }
    return AddAs(object);
}

template <class Object>
bool CPIVertexBuffer::AddAs(Object* object) {
    const int vertexCount = object->GetVertexCount();
    // Objects with no vertices and objects already written since the last Forget are turned down
    // silently; every later refusal is logged through Refuse.
    if (vertexCount <= 0) {
        return false;
    }
    if (Written.contains(object)) {
        return false;
    }
    const int indexCount = std::max(object->GetIndexCount(), 0);
    const auto nv = static_cast<uint32_t>(vertexCount);
    const auto ni = static_cast<uint32_t>(indexCount);
    if (!Locked || !verticesLocked) {
        Refuse("the ring is not locked", object);
        return false;
    }
    if (object->IsExcluded()) {
        Refuse("it is excluded", object);
        return false;
    }
    if (nv > VerticesLeft() || ni > IndicesLeft()) {
        Refuse("it does not fit the locked buffers", object);
        return false;
    }
    // Indices are 16-bit and count from the lock's start, so the vertices written in one lock must
    // stay within IndexReach.
    if (VerticesWritten + nv > IndexReach) {
        Refuse("its indices would pass 65536 vertices", object);
        return false;
    }
    // Recorded before filling, keyed by the object, with the running vertex position across all
    // locks since Forget.
    Written.emplace(object, WriteVertex);
    if constexpr (std::is_same_v<Object, CPRenderObject>) {
        // Only exact static meshes carry the stamp, which lets Find skip the Written lookup.
        object->RingStamp = stamp;
        object->RingVertex = WriteVertex;
    }
    // Indices count from the start of the locked buffer, so they stay right for every lock.
    object->Fill(VertexCursor, IndexCursor, static_cast<uint16_t>(VerticesWritten), true);
    VertexCursor += nv;
    IndexCursor += ni;
    IndicesWritten += ni;
    VerticesWritten += nv;
    WriteVertex += nv;
    sessions.back().EndVertex = WriteVertex;
    return true;
}

bool CPIVertexBuffer::AddIndices(CPRenderable* object, uint16_t base) {
    // Writes only indices, each moved by base, for an object whose vertices are elsewhere; the
    // vertex cursor is untouched.
    if (object == nullptr || !Locked) {
        return false;
    }
    // A static mesh's indices are copied and moved by base in one pass.
    if (auto* mesh = ExactCast<CPRenderObject>(object); mesh != nullptr) {
        const int indexCount = mesh->GetIndexCount();
        if (indexCount <= 0 || static_cast<uint32_t>(indexCount) > IndicesLeft() || mesh->WorldVertices.empty()) {
            return false;
        }
        return AddIndices(mesh->Indices.data(), static_cast<uint32_t>(indexCount), base);
    }
    const int indexCount = object->GetIndexCount();
    if (indexCount <= 0 || static_cast<uint32_t>(indexCount) > IndicesLeft()) {
        return false;
    }
    uint16_t first = 0;
    uint16_t last = 0;
    if (!object->FillIndices(IndexCursor, 0, first, last)) {
        return false;
    }
    const auto ni = static_cast<uint32_t>(indexCount);
    if (base != 0) {
        for (uint32_t i = 0; i < ni; ++i) {
            // E.g. base 100 turns index 3 into 103; the sum is cast back to 16 bits.
            IndexCursor[i] = static_cast<uint16_t>(IndexCursor[i] + base);
        }
    }
    IndexCursor += ni;
    IndicesWritten += ni;
    return true;
}

void CPIVertexBuffer::Forget() {
    // Ignored while locked, so a live session keeps its positions.
    if (Locked) {
        return;
    }
    Written.clear();
    // A new stamp makes every mesh's cached RingStamp stale, so Find falls back to Written, which
    // is now empty.
    stamp = NextStamp();
    WriteVertex = 0;
    sessions.clear();
}

bool CPIVertexBuffer::Find(CPRenderable* object, Placement& out) const {
    uint32_t vertex = 0;
    // A stamp from another ring, or from before the last Forget, does not match and takes the
    // lookup instead.
    if (const auto* mesh = ExactCast<const CPRenderObject>(object); mesh != nullptr && mesh->RingStamp == stamp) {
        vertex = mesh->RingVertex;  // Written holds it: entries are only added until Forget
    } else {
        const auto* found = Written.Lookup(object);
        if (found == nullptr) {
            return false;
        }
        vertex = found->second;
    }
    return Place(vertex, out);
}
