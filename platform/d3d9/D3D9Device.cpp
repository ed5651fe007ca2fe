/*
 * Holds the state a Direct3D 9 device keeps and answers each call the way the runtime would, while
 * optionally logging the calls for tests. That state covers render, stage and sampler states,
 * transforms, lights, material, and the texture, stream and index bindings. Resource creation
 * validates its arguments, then asks D3D9Faults, then builds the texture or buffer object. The hot
 * setters wrap their work in a lambda so that a record is built only when Recording() is true.
 * Draws check their counts through CheckDraw and, for buffers made here, that every vertex and
 * index they read lies inside the bound buffers. Reset restores every default and releases every
 * binding.
 */
#include "platform/d3d9/D3D9Device.h"

#include "platform/win32/CallTrace.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Faults.h"
#include "platform/d3d9/D3D9Resource.h"
#include "platform/d3d9/D3D9Texture.h"

#include <cstring>

static_assert(sizeof(D3DMATRIX) == 64);

namespace {

// Returns the float's raw bits widened to the 64-bit argument form of a call record; 1.0f gives
// 0x3F800000.
uint64_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

uint64_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Render states hold float values as their bit patterns in a DWORD, as Direct3D 9 does for fog end
// and point sizes.
DWORD FloatState(float value) { return static_cast<DWORD>(Bits(value)); }

// The identity matrix is built by copying 16 floats into D3DMATRIX; the static_assert above checks
// the 64-byte size this copy relies on.
D3DMATRIX Identity() {
    const float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    D3DMATRIX matrix;
    std::memcpy(&matrix, values, sizeof(values));
    return matrix;
}

// The new value gets its AddRef before the old one is released, so rebinding the object already in
// the slot cannot free it in between.
template <class T>
void Rebind(T*& slot, T* value) {
    if (value != nullptr) {
        value->AddRef();
    }
    if (slot != nullptr) {
        slot->Release();
    }
    slot = value;
}


// The caller receives its own reference and must Release it; a null binding writes null and adds
// no reference.
template <class T>
void HandOut(T* value, T** out) {
    *out = value;
    if (value != nullptr) {
        value->AddRef();
    }
}

// Direct3D 9's documented defaults for a device created with a depth buffer.
std::vector<DWORD> DefaultRenderStates() {
    // Every render state not named below starts at 0.
    std::vector<DWORD> s(D3D9_RENDER_STATE_COUNT, 0);
    s[D3DRS_ZENABLE] = D3DZB_TRUE;
    s[D3DRS_FILLMODE] = D3DFILL_SOLID;
    s[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    s[D3DRS_ZWRITEENABLE] = TRUE;
    s[D3DRS_LASTPIXEL] = TRUE;
    s[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    s[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    s[D3DRS_CULLMODE] = D3DCULL_CCW;
    s[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    s[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    s[D3DRS_FOGEND] = FloatState(1.0f);
    s[D3DRS_FOGDENSITY] = FloatState(1.0f);
    s[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    s[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    s[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    s[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    s[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    s[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    s[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    s[D3DRS_CLIPPING] = TRUE;
    s[D3DRS_LIGHTING] = TRUE;
    s[D3DRS_COLORVERTEX] = TRUE;
    s[D3DRS_LOCALVIEWER] = TRUE;
    s[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    s[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    s[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    s[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    s[D3DRS_POINTSIZE] = FloatState(1.0f);
    s[D3DRS_POINTSIZE_MIN] = FloatState(1.0f);
    s[D3DRS_POINTSCALE_A] = FloatState(1.0f);
    s[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    s[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    s[D3DRS_POINTSIZE_MAX] = FloatState(64.0f);
    s[D3DRS_COLORWRITEENABLE] = 0x0000000F;
    s[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    s[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    s[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    s[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    s[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    return s;
}

std::vector<DWORD> DefaultStageStates() {
    // The table is row-major: the state of stage s and type t sits at s × D3D9_STAGE_STATE_COUNT +
    // t.
    std::vector<DWORD> s(D3D9_STAGE_COUNT * D3D9_STAGE_STATE_COUNT, 0);
    for (DWORD stage = 0; stage < D3D9_STAGE_COUNT; ++stage) {
        DWORD* row = &s[stage * D3D9_STAGE_STATE_COUNT];
        // Only stage 0 is active by default: it modulates the texture by the current colour and
        // takes alpha from the texture. Every later stage starts disabled.
        row[D3DTSS_COLOROP] = (stage == 0) ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        row[D3DTSS_ALPHAOP] = (stage == 0) ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        row[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        row[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        row[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        row[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set with its own number unless told otherwise.
        row[D3DTSS_TEXCOORDINDEX] = stage;
        row[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        row[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        row[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    return s;
}

std::vector<DWORD> DefaultSamplerStates() {
    std::vector<DWORD> s(D3D9_SAMPLER_COUNT * D3D9_SAMPLER_STATE_COUNT, 0);
    for (DWORD sampler = 0; sampler < D3D9_SAMPLER_COUNT; ++sampler) {
        DWORD* row = &s[sampler * D3D9_SAMPLER_STATE_COUNT];
        row[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        row[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        row[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        row[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        row[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        row[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        // Every sampler starts with wrap addressing, point filtering and mipmapping off.
        row[D3DSAMP_MAXANISOTROPY] = 1;
    }
    return s;
}

// The light LightEnable gives a slot that was never set: white directional along +z.
D3DLIGHT9 DefaultLight() {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse.r = light.Diffuse.g = light.Diffuse.b = 1.0f;
    light.Direction.z = 1.0f;
    return light;
}

}  // namespace

// Only the low 32 bits of the argument are read back, matching the form Bits stored. at throws
// std::out_of_range for an index past the arguments.
float D3D9Call::FloatArg(size_t i) const {
    const uint32_t bits = static_cast<uint32_t>(args.at(i));
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Gives the name followed by each argument in decimal, separated by spaces. The copied memory is
// left out of the text.
std::string D3D9Call::Text() const {
    std::string text = name;
    for (uint64_t arg : args) {
        text += ' ';
        text += std::to_string(arg);
    }
    return text;
}

D3D9RecordingDevice* D3D9RecordingDevice::Create() { return new D3D9RecordingDevice(); }

// The three state tables are filled in the initializer list; ClearTransformsAndLights then sets
// identity transforms and empty light slots.
D3D9RecordingDevice::D3D9RecordingDevice()
    : renderStates(DefaultRenderStates()), stageStates(DefaultStageStates()), samplerStates(DefaultSamplerStates()) {
    ClearTransformsAndLights();
}

// Indices below TableTransforms and TableLights live in flat tables. Higher indices go to maps, so
// a large, sparse index costs nothing until it is used.
void D3D9RecordingDevice::ClearTransformsAndLights() {
    transformTable.assign(TableTransforms, Identity());
    otherTransforms.clear();
    lightTable.assign(TableLights, LightSlot{});
    otherLights.clear();
}

void D3D9RecordingDevice::SetOtherTransform(DWORD state, const D3DMATRIX& matrix) { otherTransforms[state] = matrix; }

// A table slot counts only when it is marked used, and a map entry exists only after it was made.
// GetLight and GetLightEnable of an untouched index therefore fail.
D3D9RecordingDevice::LightSlot* D3D9RecordingDevice::FindLight(DWORD index) {
    if (index < TableLights) {
        return lightTable[index].used ? &lightTable[index] : nullptr;
    }
    const auto found = otherLights.find(index);
    return found != otherLights.end() ? &found->second : nullptr;
}

// The const overload casts const away and delegates; the non-const FindLight only reads.
const D3D9RecordingDevice::LightSlot* D3D9RecordingDevice::FindLight(DWORD index) const {
    return const_cast<D3D9RecordingDevice*>(this)->FindLight(index);
}

// A slot not yet in use is first filled from DefaultLight. A slot already in use is returned
// unchanged, so enabling a light that was set earlier keeps its values.
D3D9RecordingDevice::LightSlot& D3D9RecordingDevice::MakeLight(DWORD index) {
    LightSlot& slot = index < TableLights ? lightTable[index] : otherLights[index];
    if (!slot.used) {
        slot = LightSlot{DefaultLight(), false, true};
    }
    return slot;
}

D3D9RecordingDevice::~D3D9RecordingDevice() { ReleaseBindings(); }

// Each bound texture, stream buffer and index buffer loses the device's reference. The stream
// bindings are also reset to zero offset and stride.
void D3D9RecordingDevice::ReleaseBindings() {
    for (IDirect3DBaseTexture9*& texture : textures) {
        SafeRelease(texture);
    }
    for (D3D9StreamBinding& stream : streams) {
        SafeRelease(stream.buffer);
        stream = D3D9StreamBinding{};
    }
    SafeRelease(indices);
}

// Answers from the lost and resettable flags alone and records nothing.
HRESULT D3D9RecordingDevice::TestCooperativeLevel() {
    if (!lost) {
        return S_OK;
    }
    return resettable ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
}

// The checks run in order: null parameters or an open scene, then a lost device that is not yet
// resettable.
HRESULT D3D9RecordingDevice::Reset(D3DPRESENT_PARAMETERS* parameters) {
    Record("Reset", Address(parameters));
    if (parameters == nullptr || inScene) {
        return D3DERR_INVALIDCALL;
    }
    if (lost && !resettable) {
        return D3DERR_DEVICELOST;
    }
    // The bindings go with the reset; other holders of default-pool resources must have
    // released them.
    ReleaseBindings();
    // defaultPoolLive counts default-pool resources still alive. Any that remain once the device's
    // own bindings are gone make the reset fail, and the states keep their values.
    if (*defaultPoolLive > 0) {
        return D3DERR_INVALIDCALL;
    }
    renderStates = DefaultRenderStates();
    stageStates = DefaultStageStates();
    samplerStates = DefaultSamplerStates();
    material = D3DMATERIAL9{};
    ClearTransformsAndLights();
    // Clearing lost lets TestCooperativeLevel answer S_OK again; resettable keeps its value.
    fvf = 0;
    lost = false;
    ++resets;
    return S_OK;
}

// With keepCalls off, the call goes only to CallTrace as text and no memory is copied. With it on,
// data's bytes are copied into the record, so tests see the values as they were at call time even
// if the caller changes its buffer later.
void D3D9RecordingDevice::RecordCall(const char* name, std::initializer_list<uint64_t> args, const void* data,
                                     size_t bytes) {
    if (!keepCalls) {
        CallTrace::Record(D3D9Call{name, std::vector<uint64_t>(args), {}}.Text());
        return;
    }
    const auto* from = static_cast<const uint8_t*>(data);
    calls.push_back(D3D9Call{name, std::vector<uint64_t>(args),
                             from != nullptr ? std::vector<uint8_t>(from, from + bytes) : std::vector<uint8_t>{}});
    if (CallTrace::Enabled()) {
        CallTrace::Record(calls.back().Text());
    }
}

// The pointers refer into calls and are valid only until calls next grows or is cleared.
std::vector<const D3D9Call*> D3D9RecordingDevice::CallsNamed(const std::string& name) const {
    std::vector<const D3D9Call*> found;
    for (const D3D9Call& call : calls) {
        if (call.name == name) {
            found.push_back(&call);
        }
    }
    return found;
}

HRESULT D3D9RecordingDevice::QueryInterface(REFIID riid, void** object) { return D3D9QueryUnknown(this, riid, object); }

HRESULT D3D9RecordingDevice::GetDeviceCaps(D3DCAPS9* out) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *out = caps;
    return S_OK;
}

// --- resources ---

HRESULT D3D9RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                           D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) {
    // The call is recorded before any check, so a refused creation shows in the log like an
    // accepted one.
    Record("CreateTexture", width, height, levels, usage, format, pool);
    // The out pointer is set to null before validation, so every later failure leaves null for the
    // caller.
    if (texture == nullptr || sharedHandle != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    if (const HRESULT hr = D3D9ValidateTexture(width, height, levels, usage, format, pool, caps); FAILED(hr)) {
        return hr;
    }
    // The injected fault is taken only after D3D9ValidateTexture accepts, so only a creation that
    // would otherwise succeed can be failed by a test.
    if (const HRESULT injected = D3D9Faults::Take(D3D9Fault::CreateTexture); FAILED(injected)) {
        return injected;
    }
    *texture = new D3D9Texture(this, width, height, levels, usage, format, pool);
    return S_OK;
}

HRESULT D3D9RecordingDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) {
    Record("CreateCubeTexture", edge, levels, usage, format, pool);
    if (texture == nullptr || sharedHandle != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    if (const HRESULT hr = D3D9ValidateTexture(edge, edge, levels, usage, format, pool, caps); FAILED(hr)) {
        return hr;
    }
    if (const HRESULT injected = D3D9Faults::Take(D3D9Fault::CreateCubeTexture); FAILED(injected)) {
        return injected;
    }
    *texture = new D3D9CubeTexture(this, edge, levels, usage, format, pool);
    return S_OK;
}

HRESULT D3D9RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD format, D3DPOOL pool,
                                                IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) {
    Record("CreateVertexBuffer", length, usage, format, pool);
    if (buffer == nullptr || sharedHandle != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    // Direct3D refuses empty buffers and, with an FVF, buffers smaller than one vertex.
    if (length == 0 || (format != 0 && length < D3DXGetFVFVertexSize(format))) {
        return D3DERR_INVALIDCALL;
    }
    // Direct3D refuses a dynamic buffer in the managed pool; the same rule applies to index
    // buffers below.
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) {
        return D3DERR_INVALIDCALL;
    }
    if (const HRESULT injected = D3D9Faults::Take(D3D9Fault::CreateVertexBuffer); FAILED(injected)) {
        return injected;
    }
    *buffer = new D3D9VertexBuffer(this, length, usage, format, pool);
    return S_OK;
}

HRESULT D3D9RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) {
    Record("CreateIndexBuffer", length, usage, format, pool);
    if (buffer == nullptr || sharedHandle != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    // Only 16- and 32-bit index formats are accepted, as Index and IndexCount read no other
    // widths.
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
        return D3DERR_INVALIDCALL;
    }
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) {
        return D3DERR_INVALIDCALL;
    }
    if (const HRESULT injected = D3D9Faults::Take(D3D9Fault::CreateIndexBuffer); FAILED(injected)) {
        return injected;
    }
    *buffer = new D3D9IndexBuffer(this, length, usage, format, pool);
    return S_OK;
}

// --- frame ---

HRESULT D3D9RecordingDevice::BeginScene() {
    Record("BeginScene");
    // A nested BeginScene is refused. A refused or fault-injected begin leaves inScene and scenes
    // unchanged.
    if (inScene) {
        return D3DERR_INVALIDCALL;
    }
    if (const HRESULT injected = D3D9Faults::Take(D3D9Fault::BeginScene); FAILED(injected)) {
        return injected;
    }
    inScene = true;
    // scenes counts only the begins that succeeded.
    ++scenes;
    return S_OK;
}

HRESULT D3D9RecordingDevice::EndScene() {
    Record("EndScene");
    if (!inScene) {
        return D3DERR_INVALIDCALL;
    }
    inScene = false;
    return S_OK;
}

HRESULT D3D9RecordingDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                   DWORD stencil) {
    // The rectangles are copied into the record only when there is both a pointer and a count.
    const bool hasRects = rects != nullptr && count > 0;
    RecordMemory(hasRects ? rects : nullptr, hasRects ? sizeof(D3DRECT) * count : 0, "Clear", count, Address(rects),
                 flags, color, Bits(z), stencil);
    // rects and count must agree: both absent means clear the whole target, both present means
    // clear those rectangles. At least one of target, z buffer or stencil must also be asked for.
    if ((rects == nullptr) != (count == 0) || (flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) == 0) {
        return D3DERR_INVALIDCALL;
    }
    return S_OK;
}

HRESULT D3D9RecordingDevice::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                                     const void* dirtyRegion) {
    Record("Present", Address(sourceRect), Address(destRect), Address(destWindow), Address(dirtyRegion));
    // An open scene is refused before loss is reported, and a lost device returns
    // D3DERR_DEVICELOST without asking D3D9Faults.
    if (inScene) {
        return D3DERR_INVALIDCALL;
    }
    if (lost) {
        return D3DERR_DEVICELOST;
    }
    if (const HRESULT injected = D3D9Faults::Take(D3D9Fault::Present); FAILED(injected)) {
        return injected;
    }
    // presents counts only the presents that succeeded.
    ++presents;
    return S_OK;
}

// --- fixed-function state ---

HRESULT D3D9RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    // Both paths run the same work; the lambda lets the unrecorded path skip building the argument
    // list.
    const auto work = [this, state, matrix] {
        if (matrix == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        if (state < TableTransforms) [[likely]] {
            transformTable[state] = *matrix;
        } else {
            SetOtherTransform(state, *matrix);
        }
        return S_OK;
    };
    if (Recording()) [[unlikely]] {
        // The matrix bytes go into the record only when a matrix was passed.
        return RecordThen(work, matrix, matrix != nullptr ? sizeof(D3DMATRIX) : 0, "SetTransform", state);
    }
    return work();
}

HRESULT D3D9RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (matrix == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *matrix = Transform(state);
    return S_OK;
}

// An index outside the table that was never set reads as identity, the same value the table
// entries get after construction or Reset.
D3DMATRIX D3D9RecordingDevice::Transform(D3DTRANSFORMSTATETYPE state) const {
    if (state < TableTransforms) {
        return transformTable[state];
    }
    const auto found = otherTransforms.find(state);
    return found != otherTransforms.end() ? found->second : Identity();
}

HRESULT D3D9RecordingDevice::SetMaterial(const D3DMATERIAL9* value) {
    RecordMemory(value, value != nullptr ? sizeof(D3DMATERIAL9) : 0, "SetMaterial");
    if (value == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    material = *value;
    return S_OK;
}

HRESULT D3D9RecordingDevice::GetMaterial(D3DMATERIAL9* out) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *out = material;
    return S_OK;
}

HRESULT D3D9RecordingDevice::SetLight(DWORD index, const D3DLIGHT9* light) {
    // validity is decided once so that the record and the work agree. Only the point, spot and
    // directional light types lie in the accepted range.
    const bool valid = light != nullptr && light->Type >= D3DLIGHT_POINT && light->Type <= D3DLIGHT_DIRECTIONAL;
    const auto work = [this, index, light, valid] {
        if (!valid) {
            return D3DERR_INVALIDCALL;
        }
        UseLight(index).light = *light;
        return S_OK;
    };
    if (Recording()) [[unlikely]] {
        // The light's bytes are copied only when valid, since light may be null.
        return RecordThen(work, valid ? light : nullptr, valid ? sizeof(D3DLIGHT9) : 0, "SetLight", index);
    }
    return work();
}

HRESULT D3D9RecordingDevice::GetLight(DWORD index, D3DLIGHT9* out) {
    const LightSlot* found = FindLight(index);
    if (out == nullptr || found == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *out = found->light;
    return S_OK;
}

HRESULT D3D9RecordingDevice::LightEnable(DWORD index, BOOL enable) {
    const auto work = [this, index, enable] {
        // The work answers S_OK for any index; there is no range limit on lights.
        UseLight(index).enabled = (enable != FALSE);
        return S_OK;
    };
    if (Recording()) [[unlikely]] {
        // enable passes through uint32_t, so a negative BOOL is logged as its 32-bit pattern
        // rather than sign-extended to 64 bits.
        return RecordThen(work, nullptr, 0, "LightEnable", index, static_cast<uint64_t>(static_cast<uint32_t>(enable)));
    }
    return work();
}

HRESULT D3D9RecordingDevice::GetLightEnable(DWORD index, BOOL* enable) {
    const LightSlot* found = FindLight(index);
    if (enable == nullptr || found == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *enable = found->enabled ? TRUE : FALSE;
    return S_OK;
}

// Gives null for an index FindLight does not find, mirroring GetLight's failure.
const D3DLIGHT9* D3D9RecordingDevice::Light(DWORD index) const {
    const LightSlot* found = FindLight(index);
    return found != nullptr ? &found->light : nullptr;
}

bool D3D9RecordingDevice::LightEnabled(DWORD index) const {
    const LightSlot* found = FindLight(index);
    return found != nullptr && found->enabled;
}

HRESULT D3D9RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    const auto work = [this, state, value] {
        if (state >= D3D9_RENDER_STATE_COUNT) {
            return D3DERR_INVALIDCALL;
        }
        renderStates[state] = value;
        return S_OK;
    };
    if (Recording()) [[unlikely]] {
        return RecordThen(work, nullptr, 0, "SetRenderState", state, value);
    }
    return work();
}

HRESULT D3D9RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (value == nullptr || state >= D3D9_RENDER_STATE_COUNT) {
        return D3DERR_INVALIDCALL;
    }
    *value = renderStates[state];
    return S_OK;
}

// An out-of-range state reads as 0 instead of failing.
DWORD D3D9RecordingDevice::RenderState(D3DRENDERSTATETYPE state) const {
    return state < D3D9_RENDER_STATE_COUNT ? renderStates[state] : 0;
}

HRESULT D3D9RecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    Record("SetTexture", stage, Address(texture));
    // Texture stages are bounded by D3D9_SAMPLER_COUNT, the size of the textures array.
    if (stage >= D3D9_SAMPLER_COUNT) {
        return D3DERR_INVALIDCALL;
    }
    Rebind(textures[stage], texture);
    return S_OK;
}

HRESULT D3D9RecordingDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    if (texture == nullptr || stage >= D3D9_SAMPLER_COUNT) {
        return D3DERR_INVALIDCALL;
    }
    HandOut(textures[stage], texture);
    return S_OK;
}

IDirect3DBaseTexture9* D3D9RecordingDevice::BoundTexture(DWORD stage) const {
    return stage < D3D9_SAMPLER_COUNT ? textures[stage] : nullptr;
}

namespace {

// The entry of one stage's (or sampler's) state in a table of units x types, or null when
// either index is out of range.
template <class Table>
auto StateSlot(Table& table, DWORD unit, DWORD units, DWORD type, DWORD types) -> decltype(table.data()) {
    // With 33 types, for example, unit 2 and type 5 give entry 2 × 33 + 5 = 71. An out-of-range
    // unit or type gives null, which every caller turns into a refusal or a 0.
    return (unit < units && type < types) ? table.data() + unit * types + type : nullptr;
}

}  // namespace

HRESULT D3D9RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    Record("SetTextureStageState", stage, type, value);
    DWORD* slot = StateSlot(stageStates, stage, D3D9_STAGE_COUNT, type, D3D9_STAGE_STATE_COUNT);
    if (slot == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *slot = value;
    return S_OK;
}

HRESULT D3D9RecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    const DWORD* slot = StateSlot(stageStates, stage, D3D9_STAGE_COUNT, type, D3D9_STAGE_STATE_COUNT);
    if (value == nullptr || slot == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *value = *slot;
    return S_OK;
}

DWORD D3D9RecordingDevice::StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const {
    const DWORD* slot = StateSlot(stageStates, stage, D3D9_STAGE_COUNT, type, D3D9_STAGE_STATE_COUNT);
    return slot != nullptr ? *slot : 0;
}

HRESULT D3D9RecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    Record("SetSamplerState", sampler, type, value);
    DWORD* slot = StateSlot(samplerStates, sampler, D3D9_SAMPLER_COUNT, type, D3D9_SAMPLER_STATE_COUNT);
    if (slot == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *slot = value;
    return S_OK;
}

HRESULT D3D9RecordingDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    const DWORD* slot = StateSlot(samplerStates, sampler, D3D9_SAMPLER_COUNT, type, D3D9_SAMPLER_STATE_COUNT);
    if (value == nullptr || slot == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *value = *slot;
    return S_OK;
}

DWORD D3D9RecordingDevice::SamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const {
    const DWORD* slot = StateSlot(samplerStates, sampler, D3D9_SAMPLER_COUNT, type, D3D9_SAMPLER_STATE_COUNT);
    return slot != nullptr ? *slot : 0;
}

// --- geometry ---

HRESULT D3D9RecordingDevice::SetFVF(DWORD value) {
    const auto work = [this, value] {
        fvf = value;
        return S_OK;
    };
    if (Recording()) [[unlikely]] {
        return RecordThen(work, nullptr, 0, "SetFVF", value);
    }
    return work();
}

HRESULT D3D9RecordingDevice::GetFVF(DWORD* value) {
    if (value == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *value = fvf;
    return S_OK;
}

HRESULT D3D9RecordingDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    Record("SetStreamSource", stream, Address(buffer), offset, stride);
    // Only streams 0..15 exist; Stream and GetStreamSource use the same bound.
    if (stream >= 16) {
        return D3DERR_INVALIDCALL;
    }
    Rebind(streams[stream].buffer, buffer);
    streams[stream].offset = offset;
    streams[stream].stride = stride;
    return S_OK;
}

HRESULT D3D9RecordingDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                             UINT* stride) {
    if (stream >= 16 || buffer == nullptr || offset == nullptr || stride == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    HandOut(streams[stream].buffer, buffer);
    *offset = streams[stream].offset;
    *stride = streams[stream].stride;
    return S_OK;
}

D3D9StreamBinding D3D9RecordingDevice::Stream(UINT stream) const { return stream < 16 ? streams[stream] : D3D9StreamBinding{}; }

// Any pointer, null included, is accepted; the old index buffer is released after the new one
// gains its reference.
HRESULT D3D9RecordingDevice::SetIndices(IDirect3DIndexBuffer9* value) {
    Record("SetIndices", Address(value));
    Rebind(indices, value);
    return S_OK;
}

HRESULT D3D9RecordingDevice::GetIndices(IDirect3DIndexBuffer9** out) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    HandOut(indices, out);
    return S_OK;
}

HRESULT D3D9RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    Record("DrawPrimitive", type, startVertex, primitiveCount);
    // CheckDraw's checks on the type and count come before any check on the stream.
    if (const HRESULT hr = CheckDraw(type, primitiveCount); FAILED(hr)) {
        return hr;
    }
    const D3D9StreamBinding& stream = streams[0];
    if (stream.buffer == nullptr || stream.stride == 0) {
        return D3DERR_INVALIDCALL;
    }
    // Only a buffer made here is size-checked; any other implementation passes on its binding and
    // stride alone.
    if (const D3D9VertexBuffer* vb = D3D9VertexBuffer::From(stream.buffer)) {
        if (vb->IsLocked()) {
            return D3DERR_INVALIDCALL;
        }
        // The end is computed in 64 bits. With offset 0, startVertex 10, a 2-triangle list (6
        // vertices) and stride 32, end is (10 + 6) × 32 = 512, so a 500-byte buffer is refused.
        const uint64_t end = uint64_t{stream.offset} +
                             (uint64_t{startVertex} + D3D9VertexCountOf(type, primitiveCount)) * stream.stride;
        if (end > vb->Bytes().size()) {
            return D3DERR_INVALIDCALL;
        }
    }
    return S_OK;
}

namespace {

// Whether the vertices base + lowest .. base + highest lie in the stream: vertex last does when
// its end does, (last + 1) x stride bytes from the offset within the buffer. A product instead
// of the vertex count's division; 128 bits, since last + 1 may reach 2^33.
inline bool VerticesInStream(INT baseVertexIndex, uint32_t lowest, uint32_t highest, const D3D9VertexBuffer& vb,
                             const D3D9StreamBinding& stream) {
    // A negative base can push the first vertex below 0: base -4 with lowest index 2 gives -2,
    // which is refused.
    const int64_t first = int64_t{baseVertexIndex} + lowest;
    const int64_t last = int64_t{baseVertexIndex} + highest;
    const uint64_t size = vb.Bytes().size();
    // An offset at or past the buffer's end leaves no room, so any vertex fails.
    const uint64_t room = size > stream.offset ? size - stream.offset : 0;
    // With highest 9, stride 32, offset 64 and a 384-byte buffer, room is 320 and (9 + 1) × 32 =
    // 320 fits exactly; a highest of 10 would not.
    return first >= 0 && static_cast<unsigned __int128>(static_cast<uint64_t>(last) + 1) * stream.stride <= room;
}

}  // namespace

HRESULT D3D9RecordingDevice::CheckIndexedDraw(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT startIndex,
                                              UINT primitiveCount) const {
    if (const HRESULT hr = CheckDraw(type, primitiveCount); FAILED(hr)) {
        return hr;
    }
    const D3D9StreamBinding& stream = streams[0];
    // An indexed draw needs both an index buffer and a vertex stream with a nonzero stride.
    if (indices == nullptr || stream.buffer == nullptr || stream.stride == 0) {
        return D3DERR_INVALIDCALL;
    }
    // Every index read must lie in the index buffer, and every vertex it names in stream 0.
    const D3D9IndexBuffer* ib = D3D9IndexBuffer::From(indices);
    const D3D9VertexBuffer* vb = D3D9VertexBuffer::From(stream.buffer);
    if ((ib != nullptr && ib->IsLocked()) || (vb != nullptr && vb->IsLocked())) {
        return D3DERR_INVALIDCALL;
    }
    // The range checks run only when both buffers were made here, since only those expose their
    // contents.
    if (ib != nullptr && vb != nullptr) {
        const uint64_t count = D3D9VertexCountOf(type, primitiveCount);
        // Example: 100 16-bit indices from a 200-byte buffer, startIndex 95, a 2-triangle list (6
        // indices) reaches 101 and is refused.
        if (uint64_t{startIndex} + count > ib->IndexCount()) {
            return D3DERR_INVALIDCALL;
        }
        // A count of 0 skips the scan, whose rules need count > 0.
        if (count > 0) {
            uint32_t lowest = 0;
            uint32_t highest = 0;
            ib->IndexRange(startIndex, count, lowest, highest);
            if (!VerticesInStream(baseVertexIndex, lowest, highest, *vb, stream)) {
                return D3DERR_INVALIDCALL;
            }
        }
    }
    return S_OK;
}

HRESULT D3D9RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                                  UINT numVertices, UINT startIndex, UINT primitiveCount) {
    Record("DrawIndexedPrimitive", type, static_cast<int64_t>(baseVertexIndex), minVertexIndex, numVertices, startIndex,
           primitiveCount);
    // minVertexIndex and numVertices are only logged; the check is made against the indices
    // actually read.
    return CheckIndexedDraw(type, baseVertexIndex, startIndex, primitiveCount);
}

HRESULT D3D9RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                             UINT vertexStride) {
    // Direct3D checks the count before it reads the caller's vertices.
    const bool readable = vertexData != nullptr && primitiveCount <= caps.MaxPrimitiveCount;
    RecordMemory(readable ? vertexData : nullptr,
                 readable ? size_t{D3D9VertexCountOf(type, primitiveCount)} * vertexStride : 0, "DrawPrimitiveUP", type,
                 primitiveCount, vertexStride);
    // Direct3D leaves stream 0 unset after a draw from user memory.
    SafeRelease(streams[0].buffer);
    streams[0] = D3D9StreamBinding{};
    // Stream 0 has already been cleared at this point, so even a refused call leaves it unset.
    if (vertexData == nullptr || vertexStride == 0) {
        return D3DERR_INVALIDCALL;
    }
    return CheckDraw(type, primitiveCount);
}

HRESULT D3D9RecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                                    UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                                    const void* vertexData, UINT vertexStride) {
    const bool valid = indexData != nullptr && vertexData != nullptr && vertexStride != 0 &&
                       (indexFormat == D3DFMT_INDEX16 || indexFormat == D3DFMT_INDEX32);
    // The record holds the vertices minVertexIndex .. minVertexIndex + numVertices - 1.
    RecordMemory(valid ? static_cast<const uint8_t*>(vertexData) + size_t{minVertexIndex} * vertexStride : nullptr,
                 valid ? size_t{numVertices} * vertexStride : 0, "DrawIndexedPrimitiveUP", type, minVertexIndex,
                 numVertices, primitiveCount, indexFormat, vertexStride);
    SafeRelease(streams[0].buffer);
    streams[0] = D3D9StreamBinding{};
    // Indices are released as well; the next indexed draw from a buffer must call SetIndices
    // again.
    SafeRelease(indices);
    if (!valid) {
        return D3DERR_INVALIDCALL;
    }
    // A valid call still goes through CheckDraw, so an invalid type or count is refused after the
    // bindings are gone.
    return CheckDraw(type, primitiveCount);
}
