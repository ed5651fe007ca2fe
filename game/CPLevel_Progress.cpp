// The lap tracker: how far the followed car and the first five computer cars have come along
// "c_path", counted in path points (the pieces in race direction, PathPoints), completed laps,
// the last-lap and lap messages, and the finishing slots the race update turns into a result.
//
// A step between two nearest points of 15 or more in either direction is read as crossing the
// start of the list. A car's first step only records its point (there is nothing to step
// from), and a car farther than about 316 units from every point makes no progress.
//
// The lap tests ask for most of a lap (all points but 20 for the player, 50 for a computer
// car) before the finish point counts; on a path of so few points that this would be nothing,
// at least one point of progress is asked, so a car standing on the finish point does not
// count a lap every update.
#include "game/CPLevel.h"

#include "core/CPCommandDispatcher.h"
#include "core/FrameTime.h"
#include "core/Singletons.h"
#include "game/CPLine.h"
#include "game/CPPlayer.h"
#include "interface/CPGameData.h"

#include <algorithm>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float NearestStartSquared = 100000.0f;
constexpr int32_t WrapJump = 15;
constexpr int32_t PlayerLapMargin = 20;
constexpr int32_t ComputerLapMargin = 50;
constexpr int32_t StartLineProgress = 70;
constexpr float FinishLineReach = 2.0f;

// The signed number of points from last to now; a jump of WrapJump or more wraps.
int32_t PathStep(int32_t last, int32_t now, int32_t count) {
    const int32_t n = count - 1;
    int32_t d = now - last;
    if (d <= -WrapJump) {
        d += n;
    }
    if (d >= WrapJump) {
        d -= n;
    }
    return d;
}

// Points of progress a lap asks before the finish point counts.
int32_t LapThreshold(int32_t count, int32_t margin) { return std::max(count - margin, 1); }

void SendInterfaceMessage(const char* text) { SendCommandByName("game_interface", "show_message", text); }

// LapTimes[round - 1], appended when the vector is shorter.
float& LapTime(CPGameData& game, int32_t round) {
    if (game.LapTimes.size() < static_cast<size_t>(round)) {
        game.LapTimes.resize(static_cast<size_t>(round), 0.0f);
    }
    return game.LapTimes[static_cast<size_t>(round - 1)];
}

// The index of the centre nearest each position on the ground, the later of equally near
// ones; -1 when none is within NearestStartSquared (a NaN distance never wins). Positions go
// in batches of four, each lane searched as on its own: every centre against every position,
// in the centres' order, so each centre is read once a batch.
void NearestCentresScalar(const float* cx, const float* cy, size_t points, const D3DXVECTOR3* const* positions,
                          size_t count, int32_t* found) {
    for (size_t q = 0; q < count; ++q) {
        const float x = positions[q]->x;
        const float y = positions[q]->y;
        float best = NearestStartSquared;
        int32_t index = -1;
        for (size_t i = 0; i < points; ++i) {
            const float dx = cx[i] - x;
            const float dy = cy[i] - y;
            const float d2 = dx * dx + dy * dy;
            if (d2 <= best) {
                best = d2;
                index = static_cast<int32_t>(i);
            }
        }
        found[q] = index;
    }
}

}  // namespace

// The same four lanes at a time: the products and the sum are the scalar ones (no fused
// multiply-add), the compare is the scalar <= (false for NaN), so every lane's result is the
// scalar search's bit for bit (NearestCentresScalar is the reference; the lap tracker's test
// compares them). The centres are dealt in turn to four streams, each searched as the whole
// list would be, so four compares are under way at once instead of each waiting on the last;
// the streams' results are then merged: the least distance, and of equal ones the later index,
// as one pass over the whole list would have ended.
void NearestCentres(const float* cx, const float* cy, size_t points, const D3DXVECTOR3* const* positions, size_t count,
                    int32_t* found) {
#if defined(__SSE2__)
    constexpr size_t Streams = 4;
    for (size_t first = 0; first < count; first += 4) {
        const size_t n = std::min<size_t>(4, count - first);
        alignas(16) float x[4];
        alignas(16) float y[4];
        for (size_t q = 0; q < 4; ++q) {
            // A lane without a position has none (NaN) and never wins.
            x[q] = q < n ? positions[first + q]->x : std::numeric_limits<float>::quiet_NaN();
            y[q] = q < n ? positions[first + q]->y : std::numeric_limits<float>::quiet_NaN();
        }
        const __m128 px = _mm_load_ps(x);
        const __m128 py = _mm_load_ps(y);
        __m128 best[Streams];
        __m128i index[Streams];
        for (size_t k = 0; k < Streams; ++k) {
            best[k] = _mm_set1_ps(NearestStartSquared);
            index[k] = _mm_set1_epi32(-1);
        }
        const auto step = [&](size_t k, size_t i) {
            const __m128 dx = _mm_sub_ps(_mm_set1_ps(cx[i]), px);
            const __m128 dy = _mm_sub_ps(_mm_set1_ps(cy[i]), py);
            const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            const __m128 nearer = _mm_cmple_ps(d2, best[k]);
            // d2 < best ? d2 : best, which is the <= choice: an equal distance has the same
            // bits (a sum of squares is never -0), and a NaN one keeps best.
            best[k] = _mm_min_ps(d2, best[k]);
            const __m128i take = _mm_castps_si128(nearer);
            index[k] = _mm_or_si128(_mm_and_si128(take, _mm_set1_epi32(static_cast<int32_t>(i))),
                                    _mm_andnot_si128(take, index[k]));
        };
        size_t i = 0;
        for (; i + Streams <= points; i += Streams) {
            for (size_t k = 0; k < Streams; ++k) {
                step(k, i + k);
            }
        }
        for (; i < points; ++i) {
            step(0, i);  // after all of stream 0's earlier centres: its order stays the list's
        }
        alignas(16) float bests[Streams][4];
        alignas(16) int32_t indices[Streams][4];
        for (size_t k = 0; k < Streams; ++k) {
            _mm_store_ps(bests[k], best[k]);
            _mm_store_si128(reinterpret_cast<__m128i*>(indices[k]), index[k]);
        }
        for (size_t q = 0; q < n; ++q) {
            // A stream's best is never NaN: it starts at NearestStartSquared and takes only
            // distances at most as large.
            float least = bests[0][q];
            int32_t at = indices[0][q];
            for (size_t k = 1; k < Streams; ++k) {
                if (bests[k][q] < least) {
                    least = bests[k][q];
                    at = indices[k][q];
                } else if (bests[k][q] == least) {
                    at = std::max(at, indices[k][q]);
                }
            }
            found[first + q] = at;
        }
    }
#else
    NearestCentresScalar(cx, cy, points, positions, count, found);
#endif
}

void NearestCentresReference(const float* cx, const float* cy, size_t points, const D3DXVECTOR3* const* positions,
                             size_t count, int32_t* found) {
    NearestCentresScalar(cx, cy, points, positions, count, found);
}

int32_t CPLevel::FindNearestPathPoint(const D3DXVECTOR3& position) const {
    int32_t found = -1;
    const D3DXVECTOR3* positions[1] = {&position};
    FindNearestPathPoints(positions, 1, &found);
    return found;
}

void CPLevel::FindNearestPathPoints(const D3DXVECTOR3* const* positions, size_t count, int32_t* found) const {
    const size_t points = PathPoints.size();
    if (pathCopyOf.size() != points || !std::equal(PathPoints.begin(), PathPoints.end(), pathCopyOf.begin())) {
        pathCopyOf.assign(PathPoints.begin(), PathPoints.end());
        pathCentreX.resize(points);
        pathCentreY.resize(points);
        for (size_t i = 0; i < points; ++i) {
            const CPLine* point = PathPoints[i];
            pathCentreX[i] = point != nullptr ? point->Centre.x : std::numeric_limits<float>::quiet_NaN();
            pathCentreY[i] = point != nullptr ? point->Centre.y : std::numeric_limits<float>::quiet_NaN();
        }
    }
    NearestCentres(pathCentreX.data(), pathCentreY.data(), points, positions, count, found);
}

void CPLevel::EnterFinishSlot(int32_t id) {
    if (std::find(FinishSlots.begin(), FinishSlots.end(), id) != FinishSlots.end()) {
        return;
    }
    for (int32_t& slot : FinishSlots) {
        if (slot == -1) {
            slot = id;
            return;
        }
    }
}

void CPLevel::Step() {
    UpdateLapProgress();
    CPGameData* game = CPGameData::Instance;
    if (!RaceStarted || game == nullptr || game->CurrentRound < 1) {
        return;
    }
    LapTime(*game, game->CurrentRound) += FrameTime;
    game->RaceTimer += FrameTime;
}

void CPLevel::UpdateLapProgress() {
    CPGameData* game = CPGameData::Instance;
    if (game == nullptr || PathPoints.empty()) {
        return;
    }
    const auto count = static_cast<int32_t>(PathPoints.size());

    // The nearest points of the followed car and of the first five computer cars, found
    // together: nothing below moves a car.
    const size_t tracked = std::min(Cars.size(), static_cast<size_t>(OpponentCount));
    const size_t slots = std::min({TrackedCars, AiLastPoint.size(), AiLapProgress.size()});
    const D3DXVECTOR3* positions[1 + OpponentCount];
    size_t queries = 0;
    if (FollowedCar != nullptr) {
        positions[queries++] = &FollowedCar->GetPosition();
    }
    const size_t firstCar = queries;
    size_t k = 0;
    for (size_t i = 0; i < tracked && k < slots; ++i) {
        CPPlayer* car = Cars[i].Get();
        if (car == nullptr || (car->GetSideFlags() & CPPlayer::SidePlayer) != 0) {
            continue;
        }
        ++k;
        positions[queries++] = &car->GetPosition();
    }
    int32_t nearest[1 + OpponentCount];
    FindNearestPathPoints(positions, queries, nearest);

    // The followed car.
    const int32_t p = FollowedCar != nullptr ? nearest[0] : -1;
    bool playerDone = p == -1;
    if (!playerDone && (!PlayerPointKnown || PlayerLastPoint < 0 || PlayerLastPoint >= count)) {
        PlayerLastPoint = p;
        PlayerPointKnown = true;
    } else if (!playerDone && p != PlayerLastPoint) {
        const int32_t d = PathStep(PlayerLastPoint, p, count);
        PlayerLapProgress += d;
        game->PlayerProgress += d;
        PlayerLastPoint = p;
    }
    if (!playerDone && PlayerLapProgress >= LapThreshold(count, PlayerLapMargin)) {
        if (p != FinishPoint) {
            playerDone = true;
        } else {
            // Distance of the car from the line through the start posts, on the ground.
            const D3DXVECTOR3& car = FollowedCar->GetPosition();
            D3DXVECTOR3 toLine(FinishPosition.x - car.x, FinishPosition.y - car.y, 0.0f);
            D3DXVECTOR3 along(FinishDirection.x, FinishDirection.y, 0.0f);
            D3DXVec3Normalize(&along, &along);
            D3DXVECTOR3 cross;
            D3DXVec3Cross(&cross, &toLine, &along);
            if (D3DXVec3Length(&cross) <= FinishLineReach && game->CurrentRound >= 1) {
                game->CurrentRound += 1;
                LapTime(*game, game->CurrentRound) = 0.0f;
                PlayerLapProgress = 0;
                game->PlayerProgress = (count - 1) * (game->CurrentRound - 1);
                if (game->Rounds < game->CurrentRound) {
                    EnterFinishSlot(PlayerSlotId);
                } else if (game->Rounds == game->CurrentRound) {
                    SendInterfaceMessage("posledniy_krug!");
                } else {
                    SendInterfaceMessage("krug_proiden!");
                }
            }
        }
    }
    // Moving about the start line before the first lap counts nothing.
    if (!playerDone && p == FinishPoint && PlayerLapProgress < StartLineProgress && game->CurrentRound == 1) {
        game->PlayerProgress = 0;
    }

    // The first five computer cars; a car of the player's side is skipped and takes no slot.
    k = 0;
    for (size_t i = 0; i < tracked && k < slots; ++i) {
        CPPlayer* car = Cars[i].Get();
        if (car == nullptr || (car->GetSideFlags() & CPPlayer::SidePlayer) != 0) {
            continue;
        }
        const size_t slot = k++;
        const int32_t point = nearest[firstCar + slot];
        if (point == -1) {
            continue;
        }
        const std::string key = std::to_string(i);
        int32_t& last = AiLastPoint[slot];
        if (!AiPointKnown[slot] || last < 0 || last >= count) {
            last = point;
            AiPointKnown[slot] = true;
        } else if (point != last) {
            const int32_t d = PathStep(last, point, count);
            AiLapProgress[slot] += d;
            game->LapRecords[key].Progress += d;
            last = point;
        }
        if (point != FinishPoint) {
            continue;
        }
        if (AiLapProgress[slot] >= LapThreshold(count, ComputerLapMargin)) {
            auto found = game->LapRecords.find(key);
            if (found != game->LapRecords.end()) {
                LapRecord& record = found->second;
                record.Round += 1;
                record.Progress = (count - 1) * (record.Round - 1);
                if (record.Round > game->Rounds) {
                    EnterFinishSlot(static_cast<int32_t>(i));
                }
            }
            AiLapProgress[slot] = 0;
        }
        LapRecord& record = game->LapRecords[key];
        if (record.Round == 1 && record.Progress < StartLineProgress) {
            record.Progress = 0;
        }
    }
}
