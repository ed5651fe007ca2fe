/*
 * Implements the lock, unlock and description calls of both buffer kinds over one shared
 * D3D9BufferMemory, plus the index scans that draws use to check vertex ranges. Each buffer
 * forwards Lock and Unlock to its memory and names the fault kind a test may inject. The memory
 * refuses a second lock, records the span it locked and raises its generation on every successful
 * lock. ScanRange finds the lowest and highest index of a run and stores them in an eight-entry
 * ring keyed on that generation, so any later lock makes every remembered range stale.
 */
#include "platform/d3d9/D3D9Buffer.h"

#include "platform/d3d9/D3D9Resource.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <new>

D3D9BufferMemory::D3D9BufferMemory(UINT length) : byteCount(length) {
    // calloc(0) may answer null; one byte keeps data() valid for the empty buffer.
    storage.reset(static_cast<uint8_t*>(std::calloc(length > 0 ? length : 1, 1)));
    if (storage == nullptr) {
        throw std::bad_alloc();  // as the vector it replaces did
    }
}

// The checks run in a fixed order: first a null out pointer, then the range and a second lock, and
// only then D3D9Faults::Take. A call refused by the rules therefore returns before any injected
// fault is asked for.
HRESULT D3D9BufferMemory::Lock(UINT offset, UINT size, void** data, DWORD flags, D3D9Fault fault) {
    if (data == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *data = nullptr;
    const uint64_t length = byteCount;
    // The sum is taken in 64 bits so offset + size cannot wrap. On a 64-byte buffer, offset 16
    // with size 0xFFFFFFF8 gives 4294967304, which is refused rather than wrapping to 8.
    if (locked || offset > length || uint64_t{offset} + size > length) {
        return D3DERR_INVALIDCALL;
    }
    if (const HRESULT injected = D3D9Faults::Take(fault); FAILED(injected)) {
        return injected;
    }
    // A 100-byte buffer locked at (40, 0) records a span of 60 bytes; a lock at (0, 0) records the
    // whole 100.
    const UINT span = (size == 0) ? static_cast<UINT>(length - offset) : size;
    // Trimming drops the oldest 128 of 256 records in one erase, so the cost of the shift comes
    // once per 128 locks rather than on every lock.
    if (locks.size() >= MaxLockRecords) {
        // A dynamic buffer is locked every frame; its history must not grow without end.
        locks.erase(locks.begin(), locks.begin() + MaxLockRecords / 2);
    }
    locks.push_back(D3D9LockRecord{offset, span, flags});
    locked = true;
    // The generation rises before the caller gets the pointer and writes, so any index range
    // remembered from the old contents no longer matches.
    ++generation;
    *data = storage.get() + offset;
    return S_OK;
}

// Unlock leaves the records and the generation untouched; only a lock counts as a possible change
// of contents.
HRESULT D3D9BufferMemory::Unlock() {
    if (!locked) {
        return D3DERR_INVALIDCALL;
    }
    locked = false;
    return S_OK;
}

// --- vertex buffer ---

D3D9VertexBuffer::D3D9VertexBuffer(IDirect3DDevice9* owner, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : device(owner), memory(length), poolEntry(owner, pool) {
    desc.Format = D3DFMT_UNKNOWN;  // "D3DFMT_VERTEXDATA" on Windows
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Size = length;
    desc.FVF = fvf;
}

HRESULT D3D9VertexBuffer::QueryInterface(REFIID riid, void** object) { return D3D9QueryUnknown(this, riid, object); }
HRESULT D3D9VertexBuffer::GetDevice(IDirect3DDevice9** out) { return D3D9HandOutDevice(device, out); }

HRESULT D3D9VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return memory.Lock(offset, size, data, flags, D3D9Fault::LockVertexBuffer);
}

HRESULT D3D9VertexBuffer::Unlock() { return memory.Unlock(); }

HRESULT D3D9VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* out) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *out = desc;
    return S_OK;
}

// --- index buffer ---

D3D9IndexBuffer::D3D9IndexBuffer(IDirect3DDevice9* owner, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : device(owner), memory(length), poolEntry(owner, pool) {
    desc.Format = format;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Size = length;
}

HRESULT D3D9IndexBuffer::QueryInterface(REFIID riid, void** object) { return D3D9QueryUnknown(this, riid, object); }
HRESULT D3D9IndexBuffer::GetDevice(IDirect3DDevice9** out) { return D3D9HandOutDevice(device, out); }

HRESULT D3D9IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return memory.Lock(offset, size, data, flags, D3D9Fault::LockIndexBuffer);
}

HRESULT D3D9IndexBuffer::Unlock() { return memory.Unlock(); }

HRESULT D3D9IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* out) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *out = desc;
    return S_OK;
}

// i must be below IndexCount(). The value is copied out in machine byte order, 4 bytes at 4i for
// 32-bit formats and 2 bytes at 2i otherwise.
uint32_t D3D9IndexBuffer::Index(size_t i) const {
    if (desc.Format == D3DFMT_INDEX32) {
        uint32_t value = 0;
        std::memcpy(&value, memory.Bytes().data() + i * 4, 4);
        return value;
    }
    uint16_t value = 0;
    std::memcpy(&value, memory.Bytes().data() + i * 2, 2);
    return value;
}

namespace {

// lo starts at the type's maximum and hi at 0, so the first index read replaces both. With count
// 0, lowest would come back above highest; IndexRange's count > 0 rule keeps that from happening.
template <typename T>
void RangeOf(const uint8_t* bytes, size_t count, uint32_t& lowest, uint32_t& highest) {
    T lo = std::numeric_limits<T>::max();
    T hi = 0;
    for (size_t i = 0; i < count; ++i) {
        T value;
        std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
        lo = value < lo ? value : lo;
        hi = value > hi ? value : hi;
    }
    lowest = lo;
    highest = hi;
}

// RangeOf for 16-bit indices, which every frame's batches use. Unsigned order is the signed order
// of the values with their top bit flipped, and SSE2 has signed 16-bit min and max but not
// unsigned ones: flipped, the loop becomes a min and a max per eight indices.
void RangeOf16(const uint8_t* bytes, size_t count, uint32_t& lowest, uint32_t& highest) {
    int16_t lo = std::numeric_limits<int16_t>::max();
    int16_t hi = std::numeric_limits<int16_t>::min();
    for (size_t i = 0; i < count; ++i) {
        uint16_t value;
        std::memcpy(&value, bytes + i * sizeof(value), sizeof(value));
        // Flipping bit 15 maps 0..65535 onto -32768..32767 in the same order: index 0 becomes
        // -32768, 0x8000 becomes 0 and 65535 becomes 32767.
        const auto flipped = static_cast<int16_t>(value ^ 0x8000u);
        lo = flipped < lo ? flipped : lo;
        hi = flipped > hi ? flipped : hi;
    }
    // The cast to uint16_t comes before the flip, so the sign does not spread into the upper bits.
    // Flipping -32768 back gives index 0.
    lowest = static_cast<uint16_t>(lo) ^ 0x8000u;
    highest = static_cast<uint16_t>(hi) ^ 0x8000u;
}

}  // namespace

void D3D9IndexBuffer::ScanRange(size_t first, size_t count, uint32_t& lowest, uint32_t& highest) const {
    if (desc.Format == D3DFMT_INDEX32) {
        RangeOf<uint32_t>(memory.Bytes().data() + first * 4, count, lowest, highest);
    } else {
        RangeOf16(memory.Bytes().data() + first * 2, count, lowest, highest);
    }
    // The entry stores the generation current at the scan; the next lock raises memory.generation
    // past it, so RememberedRange stops matching the entry.
    ranges[nextRange] = RangeEntry{memory.generation, first, count, lowest, highest};
    // nextRange cycles through 0..7 and overwrites the oldest entry, so a ninth distinct range
    // read in one generation evicts the first.
    nextRange = (nextRange + 1) % std::size(ranges);
}
