/*
 * Loads a D3DX effect from Data\Effects, named as a file followed by comma-separated options,
 * where "shared" compiles it into the manager's effect pool. When the file cannot be read it
 * compiles simple.fx instead, outside the pool. Either way it selects the first valid technique
 * and caches the "time" handle and the handles tex0, tex1 and onward. The destructor unregisters
 * the effect from the manager before releasing it.
 */
#include "Render/CPEffect.h"

#include "Render/CPEffectManager.h"
#include "Render/CPRender.h"
#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "core/CPTokenizer.h"

#include <cstdio>

namespace {

constexpr const char* SourceFile = "Render/PEffect";
constexpr int RequestedLine = 69;
constexpr int SimpleLine = 89;

IDirect3DDevice9* RenderDevice() {
    CPRender* render = GetRender();
    return render != nullptr ? render->Device : nullptr;
}

// Compiles the bytes of an effect file; the compiler's messages are not kept.
HRESULT Compile(const CPFileReader& file, ID3DXEffectPool* pool, ID3DXEffect** effect) {
    ID3DXBuffer* errors = nullptr;
    // No macros, include handler or flags are passed; the error buffer is released unread.
    const HRESULT hr = D3DXCreateEffect(RenderDevice(), file.GetData(), static_cast<UINT>(file.GetLength()), nullptr,
                                        nullptr, 0, pool, effect, &errors);
    SafeRelease(errors);
    return hr;
}

}  // namespace

CPEffect::~CPEffect() {
    if (CPEffectManager::Instance != nullptr) {
        CPEffectManager::Instance->RemoveEffect(this);
    }
    SafeRelease(Effect);
}

void CPEffect::OnLostDevice() {
    if (Effect != nullptr) {
        Effect->OnLostDevice();
    }
}

void CPEffect::OnResetDevice() {
    if (Effect != nullptr) {
        Effect->OnResetDevice();
    }
}

bool CPEffect::Load(const std::string& name) {
    // The full requested name is kept, options included, even when the load fails.
    Name = name;

    std::string fileName;
    bool shared = false;
    CPTokenizer tokens(name, ",", true);
    // "water.fx,shared" gives fileName "water.fx" and sets shared; any other option is ignored.
    tokens.NextToken(fileName);
    for (std::string option; tokens.NextToken(option);) {
        if (option == "shared") {
            shared = true;
        }
    }

    CPEffectManager* manager = CPEffectManager::Instance;
    ID3DXEffectPool* pool = (shared && manager != nullptr) ? manager->Pool : nullptr;
    // A reload releases the earlier compiled effect first.
    SafeRelease(Effect);

    CPFileReader file("Data\\Effects\\" + fileName, false, FileBound::Text);
    if (SUCCEEDED(file.Load())) {
        if (FAILED(ReportDXError(Compile(file, pool, &Effect), SourceFile, RequestedLine))) {
            Effect = nullptr;
            return false;
        }
    } else {
        CPFileReader simple("Data\\Effects\\simple.fx", false, FileBound::Text);
        if (FAILED(simple.Load())) {
            return false;
        }
        if (FAILED(ReportDXError(Compile(simple, nullptr, &Effect), SourceFile, SimpleLine))) {
            Effect = nullptr;
            return false;
        }
        // Compiled outside the pool: its parameters are not the pool's, so it must not
        // supply the shared handles.
        pool = nullptr;
    }

    // manager is non-null whenever pool is; the first pooled effect loaded while no owner is set
    // supplies the shared handles.
    if (pool != nullptr && manager->PoolOwner == nullptr) {
        manager->TakeSharedHandles(Effect);
    }

    D3DXHANDLE technique = nullptr;
    Effect->FindNextValidTechnique(nullptr, &technique);
    Effect->SetTechnique(technique);

    TextureHandles.clear();
    TimeHandle = Effect->GetParameterByName(nullptr, "time");
    // Stops at the first missing name: with tex0, tex1 and tex3 present, only the first two are
    // kept.
    for (int i = 0;; ++i) {
        char parameter[24];
        std::snprintf(parameter, sizeof parameter, "tex%d", i);
        D3DXHANDLE handle = Effect->GetParameterByName(nullptr, parameter);
        if (handle == nullptr) {
            break;
        }
        TextureHandles.push_back(handle);
    }
    return true;
}
