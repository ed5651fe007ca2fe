// The one particle manager: particle templates by name, the list of templates with live
// particles, the named emitter descriptions particle systems read, and the flame prototypes
// that burning nodes clone. Filling the tables is the game's; this class only routes
// requests and clears.
//
// Templates and prototypes are held with the engine's counted pointers, which free nothing:
// whoever fills the tables owns what is in them.
#pragma once

#include "core/CPTask.h"
#include "core/CPtr.h"
#include "platform/win32/CrtRand.h"
#include "scene/CPEmitterDesc.h"
#include "scene/CPParticleDesc.h"
#include "scene/CPParticleTemplate.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CPParticleManager {
public:
    static constexpr size_t TableBuckets = 100;

    // The templates by name, as a hash map, with a generation that every change of its
    // entries (an insertion, an erasure, a clearing) renews. A sender that routes the same
    // name again and again keeps the entry it found and looks again only when the
    // generation has changed; a template put into an existing entry is seen at once, as
    // the entry itself is kept, not what it held.
    class TemplateTable {
    public:
        using Map = std::unordered_map<std::string, CPtr<CPParticleTemplate>>;
        using iterator = Map::iterator;
        using const_iterator = Map::const_iterator;

        explicit TemplateTable(size_t buckets) : map(buckets) {}

        // May insert, so always a change.
        CPtr<CPParticleTemplate>& operator[](const std::string& name) {
            Renew();
            return map[name];
        }
        CPtr<CPParticleTemplate>& operator[](std::string&& name) {
            Renew();
            return map[std::move(name)];
        }
        template <class... Args>
        std::pair<iterator, bool> emplace(Args&&... args) {
            Renew();
            return map.emplace(std::forward<Args>(args)...);
        }
        size_t erase(const std::string& name) {
            Renew();
            return map.erase(name);
        }
        iterator erase(const_iterator at) {
            Renew();
            return map.erase(at);
        }
        void clear() {
            Renew();
            map.clear();
        }

        iterator find(const std::string& name) { return map.find(name); }
        const_iterator find(const std::string& name) const { return map.find(name); }
        size_t count(const std::string& name) const { return map.count(name); }
        iterator begin() { return map.begin(); }
        iterator end() { return map.end(); }
        const_iterator begin() const { return map.begin(); }
        const_iterator end() const { return map.end(); }
        size_t size() const { return map.size(); }
        bool empty() const { return map.empty(); }

        // The entry of that name, or null; it stays the entry of that name while
        // Generation is unchanged (entries of a hash map do not move when it grows).
        const CPtr<CPParticleTemplate>* Entry(const std::string& name) const {
            const auto at = map.find(name);
            return at != map.end() ? &at->second : nullptr;
        }
        // Never 0, and never the same for two states of any two tables: a sender that kept
        // an entry of one manager cannot take it for an entry of another.
        uint64_t Generation() const { return generation; }

    private:
        void Renew() { generation = NextGeneration(); }
        static uint64_t NextGeneration() {
            static std::atomic<uint64_t> last{0};
            return last.fetch_add(1, std::memory_order_relaxed) + 1;
        }

        Map map;
        uint64_t generation = NextGeneration();
    };

    // A sender's kept routing of one name: the entry it found and the generation it was
    // found in. Forget it when the name changes.
    struct Route {
        const CPtr<CPParticleTemplate>* Entry = nullptr;
        uint64_t Generation = 0;
        void Forget() { Generation = 0; }
    };

    CPParticleManager();
    ~CPParticleManager();
    CPParticleManager(const CPParticleManager&) = delete;
    CPParticleManager& operator=(const CPParticleManager&) = delete;

    // Hands the request, with the rest of its chain, to the template of its name; lists the
    // template as active unless its Active byte is set. Nothing for an unknown name.
    void Spawn(const CPParticleDesc& request);
    // The same for a request the caller gives up: its chain is taken over instead of copied.
    void Spawn(CPParticleDesc&& request);
    // The same for a caller that keeps its request to fill again: the chain behind it goes to
    // the template and comes back afterwards (a template only reads it), links and all.
    // Defined below with the routing: every emission of every particle system comes here.
    void SpawnLent(CPParticleDesc& request);
    // SpawnLent for a sender that routes the same name every time: the name is looked up
    // again only when the table has changed since route was made (or route was forgotten).
    void SpawnLent(CPParticleDesc& request, Route& route);
    // Resets every template and empties the active list (the level stops).
    void Clear();
    // A clone of the flame prototype of that type; null for a type outside FlamePrototypes
    // or a prototype that cannot be cloned.
    CPtr<CPTask> CloneFlame(int type);

    std::vector<CPtr<CPTask>> FlamePrototypes;  // by a node's FlameType
    TemplateTable Templates;
    std::list<CPtr<CPParticleTemplate>> Active;
    std::unordered_map<std::string, CPEmitterDesc> Emitters;

    // Set by whoever creates the one manager (the host); read through GetParticleManager.
    static inline CPParticleManager* Instance = nullptr;

private:
    // Spawn with the request's chain already copied or taken over; returns the chain once
    // the template is done with it.
    // the template is done with it. entry is the table's entry of the request's name, or null.
    std::unique_ptr<CPParticleDesc> SpawnWithChain(const CPParticleDesc& request,
                                                   std::unique_ptr<CPParticleDesc> chain,
                                                   const CPtr<CPParticleTemplate>* entry);
    // The spawn through the given parameters, every field of them written.
    std::unique_ptr<CPParticleDesc> SpawnWith(CPParticleParams& params, const CPParticleDesc& request,
                                              std::unique_ptr<CPParticleDesc> chain,
                                              const CPtr<CPParticleTemplate>* entry);

    // The parameters a spawn hands to its template, kept from one spawn to the next: made
    // afresh every time, their clearing cost more than the rest of the routing.
    CPParticleParams kept;
    bool keptInUse = false;
};

// Written into each of the three spawns: the lent one runs for every emission of every particle
// system. The kept parameters serve every spawn but one made from within a template's Emit,
// which fills its own.
inline std::unique_ptr<CPParticleDesc> CPParticleManager::SpawnWithChain(const CPParticleDesc& request,
                                                                         std::unique_ptr<CPParticleDesc> chain,
                                                                         const CPtr<CPParticleTemplate>* entry) {
    if (keptInUse) {
        CPParticleParams params;
        return SpawnWith(params, request, std::move(chain), entry);
    }
    keptInUse = true;
    std::unique_ptr<CPParticleDesc> rest = SpawnWith(kept, request, std::move(chain), entry);
    keptInUse = false;
    return rest;
}

inline std::unique_ptr<CPParticleDesc> CPParticleManager::SpawnWith(CPParticleParams& params,
                                                                    const CPParticleDesc& request,
                                                                    std::unique_ptr<CPParticleDesc> chain,
                                                                    const CPtr<CPParticleTemplate>* entry) {
    // Every field, the ones the request does not fill as zero, so kept parameters carry
    // nothing over from the spawn before.
    params.Position = request.Position;
    params.Reserved1 = D3DXVECTOR3();
    params.Velocity = request.Velocity;
    params.Reserved2 = D3DXVECTOR3();
    params.Acceleration = request.Acceleration;
    params.Param2 = request.Param2;
    params.Param1 = request.Param1;
    params.Reserved3 = 0.0f;
    params.Param3 = request.Param3;
    params.Flag1 = request.Flag1;
    params.Reserved4 = 0.0f;
    // 0.017453292: the game's degrees-to-radians factor.
    params.Angle = static_cast<float>(CrtRand() % 360) * 0.017453292f;
    params.Flag2 = request.Flag2;
    params.Chain = std::move(chain);
    params.Tag = request.Tag;
    params.Object = request.Object;

    if (entry != nullptr && *entry != nullptr) {
        // The table holds the template for the call; the counted pointers free nothing.
        CPParticleTemplate* target = entry->Get();
        if (target->Active == 0) {
            Active.emplace_back(target);
        }
        target->Emit(params);
    }
    // Let go of the object as parameters made for the one spawn would when they go.
    params.Object = nullptr;
    params.Tag = nullptr;
    return std::move(params.Chain);
}

inline void CPParticleManager::SpawnLent(CPParticleDesc& request) {
    request.Next = SpawnWithChain(request, std::move(request.Next), Templates.Entry(request.Name));
}

inline void CPParticleManager::SpawnLent(CPParticleDesc& request, Route& route) {
    if (route.Generation != Templates.Generation()) {
        route.Entry = Templates.Entry(request.Name);
        route.Generation = Templates.Generation();
    }
    request.Next = SpawnWithChain(request, std::move(request.Next), route.Entry);
}
