/*
 * Tests a recording Direct3D 9 device: default and set state, the call log, draw validation,
 * resource reference counts, device loss and reset, and injected creation failures. Each fixture
 * test works on the fixture's `device`, builds buffers through two helpers and releases every
 * reference it takes, so an expected count of zero proves the device kept none. Tests that turn on
 * the process-wide CallTrace, or switch off call keeping, turn them back off before returning,
 * because that state outlives the test. Creation and draw faults come from D3D9Faults, armed
 * before the call they are meant to break.
 */
#include "platform/win32/CallTrace.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Faults.h"
#include "platform/d3d9/D3D9Texture.h"

#include "tests/platform/d3d9/RecordingDeviceFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Adds to the recording fixture two helpers that make managed, write-only buffers through
// `device`; the caller owns the one reference each returns.
class D3D9Test : public RecordingDeviceFixture {
protected:

    // Left unfilled, so its contents are whatever the device starts with; a non-zero fvf lets a
    // buffer match a declared vertex layout.
    IDirect3DVertexBuffer9* MakeVertexBuffer(UINT length, DWORD fvf = 0) {
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
        return vb;
    }
    // The buffer holds 16-bit indices, so its byte length is twice the count: three indices take 6
    // bytes.
    IDirect3DIndexBuffer9* MakeIndexBuffer(const std::vector<uint16_t>& indices) {
        IDirect3DIndexBuffer9* ib = nullptr;
        EXPECT_EQ(device->CreateIndexBuffer(static_cast<UINT>(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &ib, nullptr),
                  S_OK);
        void* data = nullptr;
        // Offset 0 and size 0 lock the whole buffer, which is what the memcpy of every index
        // needs.
        EXPECT_EQ(ib->Lock(0, 0, &data, 0), S_OK);
        std::memcpy(data, indices.data(), indices.size() * 2);
        EXPECT_EQ(ib->Unlock(), S_OK);
        return ib;
    }

};

TEST(D3D9Types, VertexSizesAndFormats) {
    EXPECT_EQ(D3DXGetFVFVertexSize(0x2D2), 48u);
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2), 48u);
    EXPECT_EQ(D3DXGetFVFVertexSize(0x144), 28u);
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), 24u);
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_NORMAL), 0u);
    EXPECT_EQ(D3DFMT_DXT1, 0x31545844u);
    EXPECT_EQ(D3D9SurfacePitch(D3DFMT_DXT5, 10), 48u);  // 3 blocks of 16 bytes
    // R5G6B5 takes 2 bytes per pixel, so a row of 10 pixels is 20 bytes.
    EXPECT_EQ(D3D9SurfacePitch(D3DFMT_R5G6B5, 10), 20u);
    // A strip of n triangles needs n + 2 vertices (2 gives 4), and a list of n lines needs 2n (3
    // gives 6).
    EXPECT_EQ(D3D9VertexCountOf(D3DPT_TRIANGLESTRIP, 2), 4u);
    EXPECT_EQ(D3D9VertexCountOf(D3DPT_LINELIST, 3), 6u);
}

// Fresh state must match Direct3D's documented defaults, and each getter must return what the
// matching setter stored.
TEST_F(D3D9Test, DefaultStateIsDirect3DsAndQueriesFollowSets) {
    EXPECT_EQ(device->RenderState(D3DRS_LIGHTING), static_cast<DWORD>(TRUE));
    EXPECT_EQ(device->RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(device->RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    // Float render states are stored as their bit pattern in a DWORD, so the fog end of 1.0f is
    // read back through FloatFromStateBits.
    EXPECT_EQ(FloatFromStateBits(device->RenderState(D3DRS_FOGEND)), 1.0f);
    EXPECT_EQ(device->StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(device->StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    // Each stage's texture coordinate index defaults to its own stage number, so stage 3 reads 3.
    EXPECT_EQ(device->StageState(3, D3DTSS_TEXCOORDINDEX), 3u);
    EXPECT_EQ(device->SamplerState(0, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
    EXPECT_EQ(device->SamplerState(5, D3DSAMP_MAXANISOTROPY), 1u);

    EXPECT_EQ(device->SetRenderState(D3DRS_FOGSTART, 0x42480000), S_OK);  // 50.0f
    EXPECT_EQ(device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT), S_OK);
    EXPECT_EQ(device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP), S_OK);
    EXPECT_EQ(device->SetFVF(0x2D2), S_OK);
    EXPECT_EQ(FloatFromStateBits(device->RenderState(D3DRS_FOGSTART)), 50.0f);
    DWORD value = 0;
    EXPECT_EQ(device->GetSamplerState(1, D3DSAMP_ADDRESSV, &value), S_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(device->FVF(), 0x2D2u);

    // Out-of-range slots are refused and change nothing.
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    // Samplers run from 0 to 15, stages from 0 to 7, so 16 and 8 are the first slots out of range.
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(500), 1), D3DERR_INVALIDCALL);
}

// Each call is kept as a name plus its integer arguments, and the same text is mirrored into
// CallTrace while it is enabled. D3DRS_ZENABLE is 7, D3DTSS_COLOROP is 1 and D3DTOP_SELECTARG1 is
// 2, which gives the two texts checked.
TEST_F(D3D9Test, CallsAreRecordedInOrderWithTheirArguments) {
    // CallTrace is process-wide, so it is enabled and cleared here and disabled and cleared at the
    // end, to keep other tests' calls out of it.
    CallTrace::Enable(true);
    CallTrace::Clear();
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->Calls().size(), 3u);
    EXPECT_EQ(device->Calls()[0].Text(), "SetRenderState 7 0");
    EXPECT_EQ(device->Calls()[1].Text(), "SetTextureStageState 0 1 2");
    const D3D9Call& clear = device->Calls()[2];
    EXPECT_EQ(clear.name, "Clear");
    // The Clear flags are TARGET (1) | ZBUFFER (2) = 3; the depth argument is stored as float bits
    // and read back with FloatArg.
    EXPECT_EQ(clear.args[2], 3u);
    EXPECT_EQ(clear.args[3], 0xFF000000u);
    EXPECT_EQ(clear.FloatArg(4), 1.0f);
    ASSERT_EQ(CallTrace::Calls().size(), 3u);
    EXPECT_EQ(CallTrace::Calls()[0], "SetRenderState 7 0");
    CallTrace::Enable(false);
    CallTrace::Clear();
    device->ClearCalls();
    EXPECT_TRUE(device->Calls().empty());
}

// Turning call keeping off only stops the device's own log; state changes, presents and the trace
// all go on as before.
TEST_F(D3D9Test, CallsNotKeptStillChangeTheStateAndReachTheTrace) {
    CallTrace::Enable(true);
    CallTrace::Clear();
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->KeepCalls(false);
    EXPECT_FALSE(device->KeepsCalls());
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    ASSERT_EQ(device->BeginScene(), S_OK);
    const float triangle[3][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 16), S_OK);
    EXPECT_EQ(device->EndScene(), S_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(device->Calls().size(), 1u);  // only the call made while keeping
    EXPECT_EQ(device->RenderState(D3DRS_ZENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(device->PresentCount(), 1);
    // The six trace entries are the two SetRenderState calls, BeginScene, DrawPrimitiveUP,
    // EndScene and Present; entry 1 is the one made after keeping stopped.
    EXPECT_EQ(CallTrace::Calls().size(), 6u);
    EXPECT_EQ(CallTrace::Calls()[1], "SetRenderState 7 0");
    device->KeepCalls(true);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    ASSERT_EQ(device->Calls().size(), 2u);
    EXPECT_EQ(device->Calls().back().Text(), "SetRenderState 7 1");
    CallTrace::Enable(false);
    CallTrace::Clear();
}

// The 28-byte vertex is four position floats, a colour DWORD and two coordinate floats, which is
// the stride passed to every draw.
TEST_F(D3D9Test, DrawPrimitiveUpCopiesItsVerticesAndUnbindsStreamZero) {
    struct ScreenVertex {
        float x, y, z, rhw;
        DWORD colour;
        float u, v;
    };
    static_assert(sizeof(ScreenVertex) == 28);
    ScreenVertex quad[4] = {{1023.5f, -0.5f, 1, 1, 0, 1, 0},
                            {1023.5f, 767.5f, 1, 1, 0, 1, 0.75f},
                            {-0.5f, -0.5f, 1, 1, 0, 0, 0},
                            {-0.5f, 767.5f, 1, 1, 0, 0, 0.75f}};
    IDirect3DVertexBuffer9* vb = MakeVertexBuffer(28 * 4);
    device->SetStreamSource(0, vb, 0, 28);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 28), D3DERR_INVALIDCALL);  // outside a scene
    ASSERT_EQ(device->BeginScene(), S_OK);
    // A second BeginScene inside a scene is refused, just as a draw outside one is.
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 28), S_OK);
    // A count past the device's limit is refused before any vertex is read.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 0x100000, quad, 28), D3DERR_INVALIDCALL);
    // The refused draw is still logged, but with no vertex bytes copied.
    EXPECT_TRUE(device->Calls().back().data.empty());
    EXPECT_EQ(device->EndScene(), S_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(device->PresentCount(), 1);

    // All three DrawPrimitiveUP calls are logged, the refused ones included; index 1 is the one
    // that succeeded inside the scene.
    const auto draws = device->CallsNamed("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 3u);
    const D3D9Call& draw = *draws[1];
    EXPECT_EQ(draw.args[0], static_cast<uint64_t>(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(draw.args[1], 2u);
    EXPECT_EQ(draw.args[2], 28u);
    // Two triangles in a strip read 4 vertices, so the copy holds 4 × 28 = 112 bytes.
    ASSERT_EQ(draw.data.size(), sizeof(quad));
    quad[1].v = 99.0f;  // the record is a copy
    ScreenVertex recorded[4];
    std::memcpy(recorded, draw.data.data(), sizeof(recorded));
    EXPECT_EQ(recorded[1].v, 0.75f);
    EXPECT_EQ(recorded[0].x, 1023.5f);
    // As in Direct3D 9, a user-pointer draw leaves stream 0 unbound, which drops the reference
    // SetStreamSource took.
    EXPECT_EQ(device->Stream(0).buffer, nullptr);
    EXPECT_EQ(vb->Release(), 0u);  // the device gave its binding back
}

// Slots 0 and 1 get SetLight and are enabled; slots 2 to 29 only get LightEnable with FALSE.
TEST_F(D3D9Test, LightsKeepTheirSlotsAndEnableFlags) {
    D3DLIGHT9 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse.r = 0.5f;
    sun.Direction.z = -1.0f;
    for (DWORD i = 0; i < 30; ++i) {
        if (i < 2) {
            EXPECT_EQ(device->SetLight(i, &sun), S_OK);
        }
        EXPECT_EQ(device->LightEnable(i, i < 2), S_OK);
    }
    ASSERT_NE(device->Light(1), nullptr);
    EXPECT_EQ(device->Light(1)->Diffuse.r, 0.5f);
    EXPECT_TRUE(device->LightEnabled(1));
    EXPECT_FALSE(device->LightEnabled(2));
    // Enabling a slot never set gives Direct3D's default white light along +z.
    ASSERT_NE(device->Light(29), nullptr);
    EXPECT_EQ(device->Light(29)->Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(device->Light(29)->Direction.z, 1.0f);
    // Slot 30 had no call of either kind, so it holds no light and GetLight on it is refused.
    EXPECT_EQ(device->Light(30), nullptr);
    D3DLIGHT9 out{};
    EXPECT_EQ(device->GetLight(30, &out), D3DERR_INVALIDCALL);
    D3DLIGHT9 bad{};
    EXPECT_EQ(device->SetLight(0, &bad), D3DERR_INVALIDCALL);  // type 0 is not a light
    const auto sets = device->CallsNamed("SetLight");
    // Both good SetLight calls and the refused one are logged; entry 0 carries a byte copy of the
    // first light.
    ASSERT_EQ(sets.size(), 3u);
    D3DLIGHT9 recorded{};
    std::memcpy(&recorded, sets[0]->data.data(), sizeof(recorded));
    EXPECT_EQ(recorded.Direction.z, -1.0f);
}

TEST_F(D3D9Test, TransformsAndMaterial) {
    // An unset transform reads as the identity matrix, so the world transform still reads 1 after
    // the view is changed.
    const D3DMATRIX identity = device->Transform(D3DTS_VIEW);
    EXPECT_EQ(identity._11, 1.0f);
    EXPECT_EQ(identity._12, 0.0f);
    D3DMATRIX view;
    view._11 = 2.0f;
    view._43 = 14.5f;
    EXPECT_EQ(device->SetTransform(D3DTS_VIEW, &view), S_OK);
    EXPECT_EQ(device->Transform(D3DTS_VIEW)._43, 14.5f);
    EXPECT_EQ(device->Transform(D3DTS_WORLD)._11, 1.0f);
    D3DMATRIX read;
    EXPECT_EQ(device->GetTransform(D3DTS_VIEW, &read), S_OK);
    EXPECT_EQ(read._11, 2.0f);

    D3DMATERIAL9 material;
    material.Specular = {0.3f, 0.3f, 0.3f, 1.0f};
    material.Power = 10.0f;
    EXPECT_EQ(device->SetMaterial(&material), S_OK);
    EXPECT_EQ(device->Material().Power, 10.0f);
    EXPECT_EQ(device->Material().Specular.g, 0.3f);

    D3DCAPS9 caps;
    caps.MaxAnisotropy = 4;
    // SetCaps lets a test choose what GetDeviceCaps reports.
    device->SetCaps(caps);
    D3DCAPS9 read2;
    EXPECT_EQ(device->GetDeviceCaps(&read2), S_OK);
    EXPECT_EQ(read2.MaxAnisotropy, 4u);
}

// Transforms and lights are kept in tables for the usual slots and in maps past them: every
// slot, on either side, keeps its value, starts unset and is cleared by a reset.
TEST_F(D3D9Test, TransformAndLightSlotsOnBothSidesOfTheTables) {
    // 511 and 512, and lights 63 and 64, sit on either side of the boundary the comment above
    // describes; 4000 and 1000 lie well past it.
    const DWORD transformSlots[] = {D3DTS_VIEW, D3DTS_WORLD, 511, 512, 4000};
    const DWORD lightSlots[] = {0, 63, 64, 1000};
    for (DWORD state : transformSlots) {
        SCOPED_TRACE(state);
        const auto type = static_cast<D3DTRANSFORMSTATETYPE>(state);
        // Each slot starts as the identity; _41 is then set to the slot number so that slots
        // writing into one another would show up.
        EXPECT_EQ(device->Transform(type)._11, 1.0f);
        D3DMATRIX m = device->Transform(type);
        m._41 = static_cast<float>(state);
        EXPECT_EQ(device->SetTransform(type, &m), S_OK);
    }
    for (DWORD index : lightSlots) {
        SCOPED_TRACE(index);
        EXPECT_EQ(device->Light(index), nullptr);
        BOOL enabled = TRUE;
        // A light slot never set has no enable flag to report, so the query is refused and not
        // answered with FALSE.
        EXPECT_EQ(device->GetLightEnable(index, &enabled), D3DERR_INVALIDCALL);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        light.Range = static_cast<float>(index);
        EXPECT_EQ(device->SetLight(index, &light), S_OK);
        EXPECT_FALSE(device->LightEnabled(index));  // set, not enabled
        EXPECT_EQ(device->LightEnable(index, TRUE), S_OK);
    }
    for (DWORD state : transformSlots) {
        SCOPED_TRACE(state);
        D3DMATRIX read;
        EXPECT_EQ(device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(state), &read), S_OK);
        EXPECT_EQ(read._41, static_cast<float>(state));
    }
    for (DWORD index : lightSlots) {
        SCOPED_TRACE(index);
        D3DLIGHT9 read{};
        EXPECT_EQ(device->GetLight(index, &read), S_OK);
        EXPECT_EQ(read.Type, D3DLIGHT_POINT);  // enabling kept the light that was set
        EXPECT_EQ(read.Range, static_cast<float>(index));
        EXPECT_TRUE(device->LightEnabled(index));
    }
    D3DPRESENT_PARAMETERS parameters;
    ASSERT_EQ(device->Reset(&parameters), S_OK);
    for (DWORD state : transformSlots) {
        // Reset puts every transform back to the identity, whose _41 is 0.
        EXPECT_EQ(device->Transform(static_cast<D3DTRANSFORMSTATETYPE>(state))._41, 0.0f) << state;
    }
    for (DWORD index : lightSlots) {
        EXPECT_EQ(device->Light(index), nullptr) << index;
    }
}

// With calls kept and without: a draw that keeps none takes its own shorter path.
TEST_F(D3D9Test, IndexedDrawsAreCheckedAgainstTheBoundBuffers) {
    // Each pass makes and frees its own buffers, so both passes start with nothing bound.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "calls kept" : "calls not kept");
        device->KeepCalls(keep);
        // 192 bytes at a 48-byte stride hold vertices 0 to 3, and the indices name two triangles
        // over them.
        IDirect3DVertexBuffer9* vb = MakeVertexBuffer(48 * 4, 0x2D2);
        IDirect3DIndexBuffer9* ib = MakeIndexBuffer({0, 1, 2, 0, 2, 3});
        ASSERT_EQ(device->BeginScene(), S_OK);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // nothing bound
        device->SetStreamSource(0, vb, 0, 48);
        device->SetIndices(ib);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
        // Starting at index 3, two triangles need indices 3 to 8, but the buffer holds only 6.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);  // past the indices
        // Base vertex 1 moves index 3 to vertex 4, one past the last of the 4 vertices.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // vertex 4 of 4
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
        // Two strip triangles from vertex 1 read vertices 1 to 4, and vertex 4 does not exist.
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
        // No draw reads a bound buffer that is still locked.
        void* data = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), S_OK);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
        // A non-indexed draw reads no indices, so a locked index buffer does not stop it.
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
        ib->Unlock();
        ASSERT_EQ(vb->Lock(0, 0, &data, 0), S_OK);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
        vb->Unlock();
        // Indices rewritten after a draw are checked anew: the same range now names vertex 9.
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), S_OK);
        // Index 4 now names vertex 9, past the 4 the stream holds.
        static_cast<uint16_t*>(data)[4] = 9;
        ib->Unlock();
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), S_OK);
        static_cast<uint16_t*>(data)[4] = 2;
        ib->Unlock();
        // The armed fault breaks only the next draw with E_FAIL; the identical draw after it
        // succeeds.
        D3D9Faults::Fail(D3D9Fault::Draw, E_FAIL);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), E_FAIL);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
        EXPECT_EQ(device->EndScene(), S_OK);
        EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);

        // Bindings hold references until replaced.
        EXPECT_EQ(static_cast<D3D9VertexBuffer*>(vb)->RefCount(), 2u);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        EXPECT_EQ(vb->Release(), 0u);
        EXPECT_EQ(ib->Release(), 0u);
    }
    device->KeepCalls(true);
}

// The last vertex the indices name (3 here, plus the base) must lie wholly in stream 0 past its
// offset, with calls kept and without; checked against the vertex count the bytes hold.
TEST_F(D3D9Test, AnIndexedDrawNamesOnlyVerticesWhollyInTheStream) {
    struct Case {
        UINT bytes, offset, stride;
        INT base;
    };
    // Each case gives buffer bytes, stream offset, stride and base vertex. {240, 48, 48, 0} leaves
    // (240 − 48) / 48 = 4 vertices, so last 3 fits. {199, 0, 40, 1} leaves 4 vertices, so last 4
    // does not, while {200, 0, 40, 1} leaves 5 and fits. A stride of 0xFFFFFFF0 leaves no whole
    // vertex at all.
    const Case cases[] = {
        {192, 0, 48, 0},    {192, 0, 48, 1},          {192, 48, 48, 0},      {240, 48, 48, 0},
        {192, 0, 40, 1},    {200, 0, 40, 1},          {199, 0, 40, 1},       {192, 192, 48, 0},
        {192, 200, 48, 0},  {192, 0, 64, 0},          {192, 0, 48, -1},      {192, 0, 48, -3},
        {192, 0, 1, 188},   {192, 0, 1, 189},         {192, 0, 48, INT32_MAX}, {192, 0, 0xFFFFFFF0u, 0},
    };
    // Indices 1, 3, 2 make the lowest vertex base + 1 and the highest base + 3.
    IDirect3DIndexBuffer9* ib = MakeIndexBuffer({1, 3, 2});
    ASSERT_EQ(device->BeginScene(), S_OK);
    device->SetIndices(ib);
    for (const bool keep : {true, false}) {
        device->KeepCalls(keep);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "keep " << keep << " bytes " << c.bytes << " offset " << c.offset
                                              << " stride " << c.stride << " base " << c.base);
            IDirect3DVertexBuffer9* vb = MakeVertexBuffer(c.bytes);
            device->SetStreamSource(0, vb, c.offset, c.stride);
            // Working in 64 bits keeps base + 3 from overflowing when the base is INT32_MAX.
            const int64_t first = int64_t{c.base} + 1;
            const int64_t last = int64_t{c.base} + 3;
            // An offset at or past the end leaves no vertices, and the subtraction is skipped so
            // it cannot wrap.
            const uint64_t vertices = c.bytes > c.offset ? (c.bytes - c.offset) / c.stride : 0;
            const bool inside = first >= 0 && static_cast<uint64_t>(last) < vertices;
            // The arguments are base vertex c.base, minimum index 0, 4 vertices, start index 0 and
            // one triangle, which reads all three indices.
            EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.base, 0, 4, 0, 1),
                      inside ? S_OK : D3DERR_INVALIDCALL);
            // Unbinding before Release lets the test see the count reach 0, proving the binding
            // gave its reference back.
            device->SetStreamSource(0, nullptr, 0, 0);
            EXPECT_EQ(vb->Release(), 0u);
        }
    }
    device->KeepCalls(true);
    EXPECT_EQ(device->EndScene(), S_OK);
    device->SetIndices(nullptr);
    EXPECT_EQ(ib->Release(), 0u);
}

TEST_F(D3D9Test, BoundTexturesAreCountedAndHandedOut) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    EXPECT_EQ(device->SetTexture(0, texture), S_OK);
    EXPECT_EQ(device->BoundTexture(0), texture);
    IDirect3DBaseTexture9* out = nullptr;
    EXPECT_EQ(device->GetTexture(0, &out), S_OK);
    EXPECT_EQ(out, texture);
    // GetTexture adds the caller's reference, so releasing it leaves 2: the binding's and the one
    // from CreateTexture.
    EXPECT_EQ(out->Release(), 2u);  // the caller's, then the binding's and ours remain
    EXPECT_EQ(device->SetTexture(16, texture), D3DERR_INVALIDCALL);
    // The stage-0 binding keeps the last reference until the device lets go of it.
    EXPECT_EQ(texture->Release(), 1u);  // the device still holds it; released with the device
}

// Binding counts the buffer bound and gives back the one it replaces, whether calls are kept
// (the recorded path) or not (the path without a call), down to a binding that holds the
// last reference.
TEST_F(D3D9Test, BoundBuffersAreCountedThroughRebinding) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "calls kept" : "calls not kept");
        device->KeepCalls(keep);
        IDirect3DVertexBuffer9* a = MakeVertexBuffer(96);
        IDirect3DVertexBuffer9* b = MakeVertexBuffer(96);
        IDirect3DIndexBuffer9* ia = MakeIndexBuffer({0, 1, 2});
        IDirect3DIndexBuffer9* ib = MakeIndexBuffer({0, 1, 2});
        // AddRef followed by Release returns the current count and leaves it unchanged.
        const auto count = [](IUnknown* object) {
            object->AddRef();
            return object->Release();
        };
        struct Step {
            IDirect3DVertexBuffer9* Stream;
            IDirect3DIndexBuffer9* Indices;
            ULONG A, B, IA, IB;  // the counts after the step
        };
        // Replacing a with b drops a to 1 and raises b to 2. Binding the same buffer again leaves
        // every count as it was.
        const Step steps[] = {
            {a, ia, 2, 1, 2, 1},              // bound
            {a, ia, 2, 1, 2, 1},              // bound again
            {b, ib, 1, 2, 1, 2},              // replaced
            {nullptr, nullptr, 1, 1, 1, 1},   // unbound
            {a, ib, 2, 1, 1, 2},
        };
        for (const Step& step : steps) {
            EXPECT_EQ(device->SetStreamSource(0, step.Stream, 0, 48), S_OK);
            EXPECT_EQ(device->SetIndices(step.Indices), S_OK);
            EXPECT_EQ(device->Stream(0).buffer, step.Stream);
            EXPECT_EQ(device->BoundIndices(), step.Indices);
            EXPECT_EQ(count(a), step.A);
            EXPECT_EQ(count(b), step.B);
            EXPECT_EQ(count(ia), step.IA);
            EXPECT_EQ(count(ib), step.IB);
        }
        // A stream past the sixteenth is refused and changes no count.
        EXPECT_EQ(device->SetStreamSource(16, b, 0, 48), D3DERR_INVALIDCALL);
        // The last step bound a, so b is held only by the test, and the refused call does not add
        // to it.
        EXPECT_EQ(count(b), 1u);
        // The bindings hold the last references: replacing them frees the buffers.
        EXPECT_EQ(a->Release(), 1u);
        EXPECT_EQ(ib->Release(), 1u);
        // Rebinding to b and ia releases a and ib, whose counts reach 0 here.
        EXPECT_EQ(device->SetStreamSource(0, b, 0, 48), S_OK);
        EXPECT_EQ(device->SetIndices(ia), S_OK);
        EXPECT_EQ(count(b), 2u);
        EXPECT_EQ(count(ia), 2u);
        EXPECT_EQ(device->SetStreamSource(0, nullptr, 0, 0), S_OK);
        EXPECT_EQ(device->SetIndices(nullptr), S_OK);
        EXPECT_EQ(b->Release(), 0u);
        EXPECT_EQ(ia->Release(), 0u);
    }
    device->KeepCalls(true);
}

// Only D3DPOOL_DEFAULT resources block a reset; the managed index buffer is there to show it does
// not.
TEST_F(D3D9Test, ResetIsRefusedWhileDefaultPoolResourcesLive) {
    IDirect3DVertexBuffer9* dynamic = nullptr;
    IDirect3DTexture9* target = nullptr;
    IDirect3DIndexBuffer9* managed = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &dynamic, nullptr), S_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), S_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &managed, nullptr), S_OK);
    device->SetStreamSource(0, dynamic, 0, 48);
    device->LoseDevice();
    D3DPRESENT_PARAMETERS parameters;
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
    // The refused reset still cleared the stream binding, so the test's release is the last one.
    EXPECT_EQ(dynamic->Release(), 0u);  // the binding went with the attempt
    // The default-pool texture is still alive, so this attempt is refused too.
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
    EXPECT_EQ(target->Release(), 0u);
    EXPECT_EQ(device->Reset(&parameters), S_OK);  // managed resources survive a reset
    EXPECT_EQ(managed->Release(), 0u);
}

// LoseDevice(false) models a device that cannot yet be reset, and LoseDevice(true) one that is
// waiting for Reset; the cooperative level reports each state.
TEST_F(D3D9Test, LostDeviceResetsToDefaults) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->LightEnable(3, TRUE);
    EXPECT_EQ(device->TestCooperativeLevel(), S_OK);

    device->LoseDevice(false);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS parameters;
    // While the device is plainly lost, Reset fails with the same code that Present returns.
    EXPECT_EQ(device->Reset(&parameters), D3DERR_DEVICELOST);
    device->LoseDevice(true);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&parameters), S_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
    EXPECT_EQ(device->ResetCount(), 1);
    // A successful reset restores default render state and clears texture bindings and lights.
    EXPECT_EQ(device->RenderState(D3DRS_LIGHTING), static_cast<DWORD>(TRUE));
    EXPECT_EQ(device->BoundTexture(0), nullptr);
    EXPECT_EQ(device->Light(3), nullptr);
    EXPECT_EQ(texture->Release(), 0u);  // the binding was given back
}

// Pairs a trace label with the fault that breaks one kind of resource creation.
struct CreateCase {
    const char* what;
    D3D9Fault fault;
};

// Each resource type is created three times with its fault armed; only the middle attempt must
// fail, with the given error and no object returned.
TEST_F(D3D9Test, EveryCreateCanBeMadeToFail) {
    const CreateCase cases[] = {{"texture", D3D9Fault::CreateTexture},
                                {"cube", D3D9Fault::CreateCubeTexture},
                                {"vertex buffer", D3D9Fault::CreateVertexBuffer},
                                {"index buffer", D3D9Fault::CreateIndexBuffer}};
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.what);
        D3D9Faults::Fail(c.fault, D3DERR_OUTOFVIDEOMEMORY, 1);  // the second call fails, once
        for (int attempt = 0; attempt < 3; ++attempt) {
            IUnknown* made = nullptr;
            HRESULT hr = E_FAIL;
            switch (c.fault) {
                case D3D9Fault::CreateTexture: {
                    IDirect3DTexture9* t = nullptr;
                    hr = device->CreateTexture(4, 4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
                    made = t;
                    break;
                }
                case D3D9Fault::CreateCubeTexture: {
                    IDirect3DCubeTexture9* t = nullptr;
                    // Cube edge 4 with one DXT1 level gives a single 4×4 block per face.
                    hr = device->CreateCubeTexture(4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr);
                    made = t;
                    break;
                }
                case D3D9Fault::CreateVertexBuffer: {
                    IDirect3DVertexBuffer9* b = nullptr;
                    hr = device->CreateVertexBuffer(48, 0, 0x2D2, D3DPOOL_MANAGED, &b, nullptr);
                    made = b;
                    break;
                }
                default: {
                    IDirect3DIndexBuffer9* b = nullptr;
                    hr = device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b, nullptr);
                    made = b;
                    break;
                }
            }
            if (attempt == 1) {
                EXPECT_EQ(hr, D3DERR_OUTOFVIDEOMEMORY);
                EXPECT_EQ(made, nullptr);
            } else {
                EXPECT_EQ(hr, S_OK);
                ASSERT_NE(made, nullptr);
                // Successful attempts release their object at once, so no reference outlives the
                // loop.
                made->Release();
            }
        }
    }
}

}  // namespace
