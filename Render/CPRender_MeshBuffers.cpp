// The renderer's shared device buffers of static meshes, kept by lower-cased name.
#include "Render/CPRender.h"

#include "core/StringUtil.h"

#include <algorithm>
#include <cstring>

// The record owns both device buffers, so they are released when the last shared_ptr to the record
// goes, whether that holder is the map or a render object's MeshBuffers.
CPRender::MeshBuffers::~MeshBuffers() {
    SafeRelease(VertexBuffer);
    SafeRelease(IndexBuffer);
}

namespace {

// Fills the record's device buffers from its copies; false (and nothing left locked) when
// a lock is refused.
bool FillBuffers(CPRender::MeshBuffers& record) {
    const UINT indexBytes = static_cast<UINT>(record.Indices.size() * sizeof(uint16_t));
    const UINT vertexBytes = static_cast<UINT>(record.Vertices.size() * sizeof(CPVertex));
    void* indexData = nullptr;
    // The index buffer is locked first and held while the vertex buffer is locked, so both copies
    // are written in one pass.
    if (FAILED(record.IndexBuffer->Lock(0, indexBytes, &indexData, 0)) || indexData == nullptr) {
        return false;
    }
    void* vertexData = nullptr;
    if (FAILED(record.VertexBuffer->Lock(0, vertexBytes, &vertexData, 0)) || vertexData == nullptr) {
        // The vertex lock failed after the index lock succeeded, so the index buffer is unlocked
        // here to keep the promise that nothing stays locked.
        record.IndexBuffer->Unlock();
        return false;
    }
    std::memcpy(vertexData, record.Vertices.data(), vertexBytes);
    std::memcpy(indexData, record.Indices.data(), indexBytes);
    record.VertexBuffer->Unlock();
    record.IndexBuffer->Unlock();
    return true;
}

}  // namespace

std::shared_ptr<CPRender::MeshBuffers> CPRender::CreateMeshBuffers(const std::string& name, const CPVertex* vertices,
                                                                   const uint16_t* indices, int vertexCount,
                                                                   int indexCount) {
    // Names come lower-cased from the scene loader: only another spelling is copied to lower it.
    std::string lowered;
    // Only a name holding an ASCII capital is copied and lowered, e.g. "Body" gets the key "body";
    // an all-lower name, or an empty one, is its own key.
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        lowered = name;
        ToLower(lowered);
    }
    const std::string& key = lowered.empty() ? name : lowered;
    // A name already mapped returns its first record, and the vertices and indices passed now are
    // ignored.
    if (const auto found = MeshBufferMap.find(key); found != MeshBufferMap.end()) {
        return found->second;
    }

    auto record = std::make_shared<MeshBuffers>();
    // A null pointer or a count of zero or below leaves that copy empty.
    if (vertices != nullptr && vertexCount > 0) {
        record->Vertices.assign(vertices, vertices + vertexCount);
    }
    if (indices != nullptr && indexCount > 0) {
        record->Indices.assign(indices, indices + indexCount);
    }
    record->VertexCount = static_cast<int32_t>(record->Vertices.size());
    // Whole triangles only: 7 indices give 2.
    record->TriangleCount = static_cast<int32_t>(record->Indices.size() / 3);

    // Buffers only for a mesh that has something to draw; a refusal leaves none.
    if (Device != nullptr && !record->Vertices.empty() && !record->Indices.empty()) {
        const UINT vertexBytes = static_cast<UINT>(record->Vertices.size() * sizeof(CPVertex));
        const UINT indexBytes = static_cast<UINT>(record->Indices.size() * sizeof(uint16_t));
        const bool created = SUCCEEDED(Device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, CPVertexFVF,
                                                                  D3DPOOL_MANAGED, &record->VertexBuffer, nullptr)) &&
                             SUCCEEDED(Device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                                 D3DPOOL_MANAGED, &record->IndexBuffer, nullptr));
        // After any refusal both buffers are released, and the record keeps only its CPU copies.
        if (!created || !record->HasBuffers() || !FillBuffers(*record)) {
            SafeRelease(record->VertexBuffer);
            SafeRelease(record->IndexBuffer);
        }
    }

    // A record without buffers is cached too, so a later call with the same name does not retry
    // creating them.
    MeshBufferMap.emplace(key, record);
    return record;
}

void CPRender::ReleaseMeshBuffers() {
    // Records still held elsewhere survive the clear, keeping their copies but not their device
    // buffers.
    for (auto& [key, record] : MeshBufferMap) {
        SafeRelease(record->VertexBuffer);
        SafeRelease(record->IndexBuffer);
    }
    MeshBufferMap.clear();
}
