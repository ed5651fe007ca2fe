/*
 * Tests the D3D9 buffer and texture objects made by the recording device fixture's device. Each
 * test creates resources through the device's interface, then reaches the implementation objects
 * through From() to check their bytes, lock records, index ranges and mip levels against what the
 * interface calls returned. Buffer tests cover lock ranges, one lock at a time, a bounded lock
 * history, one-shot injected faults and creation rules. Texture tests cover level counts and
 * sizes, LOD clamping, pitches for plain and block formats, and cube faces kept apart.
 */
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Faults.h"
#include "platform/d3d9/D3D9Texture.h"

#include "tests/platform/d3d9/RecordingDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

class D3D9ResourceTest : public RecordingDeviceFixture {};

// One row of the lock table: the lock's offset and size, the result Lock must return, and the size
// the lock record must hold when it succeeds.
struct LockCase {
    const char* what;
    UINT offset;
    UINT size;
    HRESULT result;
    UINT lockedSize;  // bytes recorded for a successful lock
};

TEST_F(D3D9ResourceTest, BufferLockRanges) {
    const LockCase cases[] = {
        {"whole buffer", 0, 0, S_OK, 96},
        {"to the end", 48, 0, S_OK, 48},
        {"a range", 8, 16, S_OK, 16},
        {"exactly to the end", 48, 48, S_OK, 48},
        {"past the end", 48, 49, D3DERR_INVALIDCALL, 0},
        {"offset past the end", 97, 0, D3DERR_INVALIDCALL, 0},
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0x2D2, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
    // The implementation view exposes the backing bytes and the lock records, which the interface
    // itself does not show.
    D3D9VertexBuffer* view = D3D9VertexBuffer::From(vb);
    ASSERT_NE(view, nullptr);
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null value so that a refused lock is seen to write null into the
        // pointer, checked below.
        void* data = reinterpret_cast<void*>(1);
        const size_t before = view->Locks().size();
        EXPECT_EQ(vb->Lock(c.offset, c.size, &data, D3DLOCK_NOSYSLOCK), c.result);
        if (c.result == S_OK) {
            // A successful lock points into the buffer's own bytes at the requested offset, not
            // into a copy.
            EXPECT_EQ(data, view->Bytes().data() + c.offset);
            ASSERT_EQ(view->Locks().size(), before + 1);
            EXPECT_EQ(view->Locks().back().size, c.lockedSize);
            EXPECT_EQ(view->Locks().back().flags, D3DLOCK_NOSYSLOCK);
            EXPECT_EQ(vb->Unlock(), S_OK);
        } else {
            EXPECT_EQ(data, nullptr);
            // A refused lock adds no record.
            EXPECT_EQ(view->Locks().size(), before);
        }
    }
    // A result of 0 shows this was the last reference.
    EXPECT_EQ(vb->Release(), 0u);
}

// The lowest and highest index of a range, both index sizes, against std::minmax_element: ranges
// of every length up to 40 at every start, over values that cross the signed boundaries
// (0x7FFF/0x8000, 0xFFFF, 0), and read again after the contents change.
TEST_F(D3D9ResourceTest, IndexRangesAreTheLowestAndHighestIndex) {
    // 40 values. Ranges of every start and every length from 1 make 820 checks per pass.
    const uint32_t values[] = {0x8000, 7, 0x7FFF, 0, 0xFFFF, 0x8001, 300, 0x7FFE, 1, 0xFFFE, 0x8000, 65,
                               2,      0x9000, 0x6000, 0xFFFF, 0, 12, 0x8002, 0x7FFF, 5, 0xC000, 0x4000, 9,
                               0x8000, 3,      0xFFFD, 0x100,  8, 0x7FFF, 0x8000, 0x8000, 4, 0xF000, 0x0F00, 6,
                               0x1234, 0xABCD, 0x5555, 0xAAAA};
    constexpr size_t total = std::size(values);
    for (const D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        const size_t width = format == D3DFMT_INDEX16 ? 2 : 4;
        IDirect3DIndexBuffer9* ib = nullptr;
        ASSERT_EQ(device->CreateIndexBuffer(static_cast<UINT>(total * width), D3DUSAGE_WRITEONLY, format,
                                            D3DPOOL_MANAGED, &ib, nullptr),
                  S_OK);
        D3D9IndexBuffer* view = D3D9IndexBuffer::From(ib);
        // The second pass XORs in the top bit of a 16-bit index, so values that sorted low now
        // sort high. A range minimum or maximum taken with a signed 16-bit comparison then gives
        // the wrong answer.
        for (const uint32_t flip : {0u, 0x8000u}) {
            std::vector<uint32_t> written(std::begin(values), std::end(values));
            void* data = nullptr;
            ASSERT_EQ(ib->Lock(0, 0, &data, 0), S_OK);
            for (size_t i = 0; i < total; ++i) {
                written[i] ^= flip;
                if (format == D3DFMT_INDEX16) {
                    static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(written[i]);
                } else {
                    // Tripling takes 0xFFFF to 0x2FFFD, so 32-bit indices are checked above 16
                    // bits. The expected copy is tripled the same way.
                    static_cast<uint32_t*>(data)[i] = written[i] * 3u;  // past 16 bits as well
                    written[i] *= 3u;
                }
            }
            ASSERT_EQ(ib->Unlock(), S_OK);
            for (size_t first = 0; first < total; ++first) {
                for (size_t count = 1; first + count <= total; ++count) {
                    // std::minmax_element over the same slice gives the reference lowest and
                    // highest values.
                    const auto [lo, hi] = std::minmax_element(written.begin() + first, written.begin() + first + count);
                    uint32_t lowest = 0;
                    uint32_t highest = 0;
                    view->IndexRange(first, count, lowest, highest);
                    ASSERT_EQ(lowest, *lo) << "format " << format << " flip " << flip << " at " << first << " count " << count;
                    ASSERT_EQ(highest, *hi) << "format " << format << " flip " << flip << " at " << first << " count " << count;
                }
            }
        }
        EXPECT_EQ(ib->Release(), 0u);
    }
}

TEST_F(D3D9ResourceTest, BufferLockStateContentsAndFailures) {
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), S_OK);
    D3D9IndexBuffer* view = D3D9IndexBuffer::From(ib);
    // Unlock without a lock held is refused.
    EXPECT_EQ(ib->Unlock(), D3DERR_INVALIDCALL);  // not locked

    void* data = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), S_OK);
    EXPECT_TRUE(view->IsLocked());
    void* second = nullptr;
    // A second lock while the first is held is refused, whatever its range.
    EXPECT_EQ(ib->Lock(0, 2, &second, 0), D3DERR_INVALIDCALL);  // one lock at a time
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(data, indices, sizeof(indices));
    EXPECT_EQ(ib->Unlock(), S_OK);
    EXPECT_FALSE(view->IsLocked());
    // 12 bytes of 16-bit indices make 6 indices.
    EXPECT_EQ(view->IndexCount(), 6u);
    EXPECT_EQ(view->Index(5), 3u);
    // 0x2800 is D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK, the flags of the lock above, recorded as
    // passed.
    EXPECT_EQ(view->Locks().front().flags, 0x2800u);

    // A discard lock keeps what was written.
    ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_DISCARD), S_OK);
    // The discard lock still shows the index written by the earlier lock, so DISCARD does not
    // clear the bytes.
    EXPECT_EQ(static_cast<uint16_t*>(data)[2], 2u);
    ib->Unlock();

    // A buffer locked every frame keeps a bounded history, the latest lock last.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(ib->Lock(0, 2, &data, 0), S_OK);
        ib->Unlock();
    }
    ASSERT_EQ(ib->Lock(0, 4, &data, D3DLOCK_NOOVERWRITE), S_OK);
    ib->Unlock();
    // After more than 1000 locks the history stays at or under MaxLockRecords, and the newest lock
    // is kept at the back.
    EXPECT_LE(view->Locks().size(), D3D9BufferMemory::MaxLockRecords);
    EXPECT_EQ(view->Locks().back().size, 4u);
    EXPECT_EQ(view->Locks().back().flags, static_cast<DWORD>(D3DLOCK_NOOVERWRITE));

    // The fault affects only the next index-buffer lock. That lock fails and leaves the buffer
    // unlocked, and the lock after it succeeds.
    D3D9Faults::Fail(D3D9Fault::LockIndexBuffer, D3DERR_INVALIDCALL);
    EXPECT_EQ(ib->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_FALSE(view->IsLocked());
    EXPECT_EQ(ib->Lock(0, 0, &data, 0), S_OK);
    ib->Unlock();

    D3DINDEXBUFFER_DESC desc;
    EXPECT_EQ(ib->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Size, 12u);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    IDirect3DDevice9* owner = nullptr;
    EXPECT_EQ(ib->GetDevice(&owner), S_OK);
    EXPECT_EQ(owner, device);
    // GetDevice adds a reference to the device, which must be released here.
    owner->Release();
    EXPECT_EQ(ib->Release(), 0u);
}

TEST_F(D3D9ResourceTest, BufferCreationRules) {
    // Preset to non-null so the first refused create is seen to null the out pointer.
    IDirect3DVertexBuffer9* vb = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(device->CreateVertexBuffer(40, 0, 0x2D2, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);  // < 1 vertex
    // A dynamic buffer is refused in the managed pool.
    EXPECT_EQ(device->CreateVertexBuffer(48, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* ib = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3DERR_INVALIDCALL);
    // A texture format is not an index format, so the create is refused.
    EXPECT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateVertexBuffer(960000, D3DUSAGE_WRITEONLY, 0x2D2, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
    EXPECT_EQ(D3D9VertexBuffer::From(vb)->Bytes().size(), 960000u);
    vb->Release();
    const auto creates = device->CallsNamed("CreateVertexBuffer");
    // All four calls are recorded, including the three refused ones.
    ASSERT_EQ(creates.size(), 4u);
    // The recorded text gives the size, usage, FVF and pool in decimal.
    EXPECT_EQ(creates.back()->Text(), "CreateVertexBuffer 960000 8 722 1");
}

TEST_F(D3D9ResourceTest, TextureLevelsDescriptionsAndLod) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(512, 256, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    // 512 is 2^9, so a full chain runs 512, 256, …, 1, which makes 10 levels.
    EXPECT_EQ(texture->GetLevelCount(), 10u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(1, &desc), S_OK);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Height, 128u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    ASSERT_EQ(texture->GetLevelDesc(9, &desc), S_OK);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    // Levels are numbered 0 to 9, so level 10 is out of range.
    EXPECT_EQ(texture->GetLevelDesc(10, &desc), D3DERR_INVALIDCALL);

    EXPECT_EQ(texture->SetLOD(1), 0u);
    EXPECT_EQ(texture->GetLOD(), 1u);
    // SetLOD returns the previous LOD, 1. The request of 40 is then clamped to level 9.
    EXPECT_EQ(texture->SetLOD(40), 1u);
    EXPECT_EQ(texture->GetLOD(), 9u);  // clamped to the last level

    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(2, &locked, nullptr, 0), S_OK);
    // Level 2 is 128 pixels wide, at 4 bytes per X8R8G8B8 pixel, giving a pitch of 512.
    EXPECT_EQ(locked.Pitch, 128 * 4);
    // A level that is already locked cannot be locked again until it is unlocked.
    EXPECT_EQ(texture->LockRect(2, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    static_cast<uint32_t*>(locked.pBits)[1] = 0xFF112233;
    EXPECT_EQ(texture->UnlockRect(2), S_OK);
    EXPECT_EQ(texture->UnlockRect(2), D3DERR_INVALIDCALL);
    // The pixel written through pBits is read back from the level's storage after the unlock.
    EXPECT_EQ(D3D9Texture::From(texture)->Level(2).Pixel(1, 0), 0xFF112233u);
    texture->Release();

    // SetLOD does nothing outside the managed pool.
    ASSERT_EQ(device->CreateTexture(64, 64, 0, 0, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
    EXPECT_EQ(texture->SetLOD(2), 0u);
    EXPECT_EQ(texture->GetLOD(), 0u);
    texture->Release();
}

TEST_F(D3D9ResourceTest, TextureCreationRulesAndBlockPitch) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    // A 4x4 texture has at most 3 levels (4, 2, 1), so asking for 4 is refused.
    EXPECT_EQ(device->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);

    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
    // An 8-pixel-wide level holds two 4x4 blocks per block row.
    EXPECT_EQ(locked.Pitch, 32);  // two blocks of 16 bytes
    texture->UnlockRect(0);
    // Level 3 is 1x1, yet it is rounded up to one whole 16-byte block.
    EXPECT_EQ(D3D9Texture::From(texture)->Level(3).bytes.size(), 16u);  // 1x1 still takes a block
    texture->Release();

    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), S_OK);
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &locked, nullptr, 0), S_OK);
    static_cast<uint32_t*>(locked.pBits)[0] = 0x12345678;
    EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0), S_OK);
    EXPECT_EQ(D3D9CubeTexture::From(cube)->Level(D3DCUBEMAP_FACE_NEGATIVE_Z, 0).Pixel(0, 0), 0x12345678u);
    // A write to one face leaves the same level of other faces untouched.
    EXPECT_EQ(D3D9CubeTexture::From(cube)->Level(D3DCUBEMAP_FACE_POSITIVE_X, 0).Pixel(0, 0), 0u);
    // Faces are numbered 0 to 5, so 6 is refused.
    EXPECT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(6), 0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    cube->Release();
}

}  // namespace
