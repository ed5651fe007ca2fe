/*
 * Routes particle requests to the template named in each request, resets templates at level stop,
 * and clones flame prototypes. Both spawns pass the template's table entry to SpawnWithChain,
 * which returns the chain afterwards.
 */
#include "scene/CPParticleManager.h"

#include "core/Singletons.h"

CPParticleManager* GetParticleManager() { return CPParticleManager::Instance; }

CPParticleManager::CPParticleManager() : Templates(TableBuckets), Emitters(TableBuckets) {}

CPParticleManager::~CPParticleManager() {
    // Only clears Instance when this manager is the one installed there.
    if (Instance == this) {
        Instance = nullptr;
    }
}

void CPParticleManager::Spawn(const CPParticleDesc& request) {
    std::unique_ptr<CPParticleDesc> chain;
    if (request.Next != nullptr) {
        chain = std::make_unique<CPParticleDesc>();
        // The caller's request stays untouched, so its chain is copied.
        CPParticleDesc::CopyChain(*chain, *request.Next);
    }
    SpawnWithChain(request, std::move(chain), Templates.Entry(request.Name));
}

void CPParticleManager::Spawn(CPParticleDesc&& request) {
    // The chain is moved out, leaving request.Next null afterwards.
    SpawnWithChain(request, std::move(request.Next), Templates.Entry(request.Name));
}

void CPParticleManager::Clear() {
    for (auto& [name, target] : Templates) {
        if (target != nullptr) {
            target->Reset();
        }
    }
    Active.clear();
}

CPtr<CPTask> CPParticleManager::CloneFlame(int type) {
    // With three prototypes, type 3 or -1 yields null.
    if (type < 0 || static_cast<size_t>(type) >= FlamePrototypes.size() || FlamePrototypes[type] == nullptr) {
        return nullptr;
    }
    return FlamePrototypes[type]->Clone();
}
