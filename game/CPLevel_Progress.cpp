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
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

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

// A car's step to its nearest point now: the first step, or one from a last point that is
// not on the path, only records the point; false when the car has not moved on.
bool StepAlongPath(bool& known, int32_t& last, int32_t now, int32_t count, int32_t& step) {
    if (!known || last < 0 || last >= count) {
        last = now;
        known = true;
        return false;
    }
    if (now == last) {
        return false;
    }
    step = PathStep(last, now, count);
    last = now;
    return true;
}

// Points of progress a lap asks before the finish point counts.
int32_t LapThreshold(int32_t count, int32_t margin) { return std::max(count - margin, 1); }

// A car's key in the lap records: its index as text. Only the first OpponentCount cars are
// tracked; the keys are made once, not each step.
const std::string RecordKeys[] = {"0", "1", "2", "3", "4"};
static_assert(std::size(RecordKeys) == static_cast<size_t>(CPLevel::OpponentCount));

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

void PathCentreGrid::Build(const float* cx, const float* cy, size_t points) {
    centres.clear();
    candidates.clear();
    candidateStart.clear();
    cellStart.assign(2, 0);
    columns = rows = 1;
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    size_t kept = 0;
    for (size_t i = 0; i < points; ++i) {
        if (std::isfinite(cx[i]) && std::isfinite(cy[i])) {
            minX = std::min(minX, static_cast<double>(cx[i]));
            maxX = std::max(maxX, static_cast<double>(cx[i]));
            minY = std::min(minY, static_cast<double>(cy[i]));
            maxY = std::max(maxY, static_cast<double>(cy[i]));
            ++kept;
        }
    }
    if (kept == 0) {
        return;
    }
    // About √n cells along the longer side: a path's pieces lie along a line, so a cell holds
    // a few of them and a search ends within the ring round its own cell. A listed grid takes
    // cells half as wide: each list is then about half as long (the sample track's cells
    // from 8.5 centres a search to 3.7), for four times the cells listed once at the load
    // (a path of 1024 centres: 23 ms instead of 7).
    const double side = std::max(maxX - minX, maxY - minY);
    const double perSide = std::ceil(std::sqrt(static_cast<double>(kept))) * (kept <= MaxListedCentres ? 2.0 : 1.0);
    const double across = std::clamp(perSide, 1.0, 256.0);
    size = side > 0.0 ? side / across : 1.0;
    inverse = 1.0 / size;
    // An empty cell all round: the cars run beside the centre line, often just outside the
    // centres' bounds, and a position inside the grid is found from its cell's list.
    originX = minX - size;
    originY = minY - size;
    columns = static_cast<int32_t>(std::min(std::floor((maxX - minX) * inverse), 255.0)) + 3;
    rows = static_cast<int32_t>(std::min(std::floor((maxY - minY) * inverse), 255.0)) + 3;
    // The cell of a centre is worked out in doubles from floats: far less than this off.
    slack = 1e-9 * (std::fabs(minX) + std::fabs(minY) + std::fabs(maxX) + std::fabs(maxY)) + 1e-6 * size;

    const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    std::vector<uint32_t> cellOf(points, 0);
    cellStart.assign(cells + 1, 0);
    for (size_t i = 0; i < points; ++i) {
        if (std::isfinite(cx[i]) && std::isfinite(cy[i])) {
            const size_t cell = static_cast<size_t>(CellAt(cy[i], originY, rows)) * static_cast<size_t>(columns) +
                                static_cast<size_t>(CellAt(cx[i], originX, columns));
            cellOf[i] = static_cast<uint32_t>(cell);
            ++cellStart[cell + 1];
        }
    }
    for (size_t c = 0; c < cells; ++c) {
        cellStart[c + 1] += cellStart[c];
    }
    centres.resize(kept);
    std::vector<uint32_t> next(cellStart.begin(), cellStart.end() - 1);
    for (size_t i = 0; i < points; ++i) {
        if (std::isfinite(cx[i]) && std::isfinite(cy[i])) {
            centres[next[cellOf[i]]++] = Centre{cx[i], cy[i], static_cast<int32_t>(i)};
        }
    }
    // Cells under a millimetre would bring the float distances near underflow, where their
    // relative rounding is no longer bounded.
    if (kept <= MaxListedCentres && size >= 1e-3) {
        ListCandidates();
    }
}

// A point q of a cell and the centre c nearest to it: |q c| <= |q c'| <= the farthest c' lies
// from the cell, for every c'; and |q c| is at least the nearest c lies from the cell. So c is
// among the centres whose nearest distance from the cell is at most the least farthest
// distance, and so is every centre as near as c. The float distances the search compares are
// within a few roundings of the exact ones, so the list takes a relative margin of 1e-5 and the
// cells are widened by the rounding of the cell look-up.
void PathCentreGrid::ListCandidates() {
    const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    candidateStart.assign(cells + 1, 0);
    // The centres in index order, so a list holds them as the plain search meets them.
    std::vector<Centre> ordered(centres);
    std::sort(ordered.begin(), ordered.end(), [](const Centre& a, const Centre& b) { return a.Index < b.Index; });
    std::vector<double> nearest(ordered.size());
    for (int32_t j = 0; j < rows; ++j) {
        for (int32_t i = 0; i < columns; ++i) {
            const double x0 = originX + i * size - slack;
            const double x1 = originX + (i + 1) * size + slack;
            const double y0 = originY + j * size - slack;
            const double y1 = originY + (j + 1) * size + slack;
            double farthestLeast = std::numeric_limits<double>::infinity();
            for (size_t k = 0; k < ordered.size(); ++k) {
                const double x = ordered[k].X;
                const double y = ordered[k].Y;
                const double fx = std::max(std::fabs(x - x0), std::fabs(x - x1));
                const double fy = std::max(std::fabs(y - y0), std::fabs(y - y1));
                farthestLeast = std::min(farthestLeast, fx * fx + fy * fy);
                const double nx = std::max({x0 - x, x - x1, 0.0});
                const double ny = std::max({y0 - y, y - y1, 0.0});
                nearest[k] = nx * nx + ny * ny;
            }
            const double reach = farthestLeast * (1.0 + 1e-5);
            for (size_t k = 0; k < ordered.size(); ++k) {
                if (nearest[k] <= reach) {
                    candidates.push_back(ordered[k]);
                }
            }
            candidateStart[static_cast<size_t>(j) * static_cast<size_t>(columns) + static_cast<size_t>(i) + 1] =
                static_cast<uint32_t>(candidates.size());
        }
    }
}

inline int32_t PathCentreGrid::CellAt(double v, double origin, int32_t cells) const {
    const double at = std::floor((v - origin) * inverse);
    return static_cast<int32_t>(std::clamp(at, 0.0, static_cast<double>(cells - 1)));
}

void PathCentreGrid::Nearest(const D3DXVECTOR3* const* positions, size_t count, int32_t* found) const {
    for (size_t q = 0; q < count; ++q) {
        found[q] = NearestTo(positions[q]->x, positions[q]->y);
    }
}

// The distance squared is the plain search's float expression, so every centre read gets the
// same value there and here; the choice (the least, and of equal ones the later index) does
// not depend on the order the centres are read in. What is left unread is bounded: a centre
// in a cell outside the rings read lies at least `bound` away on one axis, and its float
// distance squared is then above bound² less a few roundings, more than the best found.
int32_t PathCentreGrid::NearestTo(float x, float y) const {
    if (candidateStart.empty() || !std::isfinite(x) || !std::isfinite(y)) {
        return NearestByRings(x, y);
    }
    const double tx = (static_cast<double>(x) - originX) * inverse;
    const double ty = (static_cast<double>(y) - originY) * inverse;
    if (!(tx >= 0.0 && tx < columns && ty >= 0.0 && ty < rows)) {
        return NearestByRings(x, y);  // outside the grid: the border cells' lists do not reach
    }
    const size_t cell = static_cast<size_t>(ty) * static_cast<size_t>(columns) + static_cast<size_t>(tx);
    float best = NearestStartSquared;
    int32_t index = -1;
    for (uint32_t k = candidateStart[cell]; k < candidateStart[cell + 1]; ++k) {
        const Centre& centre = candidates[k];
        const float dx = centre.X - x;
        const float dy = centre.Y - y;
        const float d2 = dx * dx + dy * dy;
        if (d2 <= best) {
            best = d2;
            index = centre.Index;
        }
    }
    return index;
}

int32_t PathCentreGrid::NearestByRings(float x, float y) const {
    float best = NearestStartSquared;
    int32_t index = -1;
    if (centres.empty() || !std::isfinite(x) || !std::isfinite(y)) {
        return -1;  // no centre can be within reach of a position that is not finite
    }
    const int32_t qi = CellAt(x, originX, columns);
    const int32_t qj = CellAt(y, originY, rows);
    // The centres of the cells i0..i1 by j0..j1 that lie in the grid, row by row.
    const auto read = [&](int32_t i0, int32_t i1, int32_t j0, int32_t j1) {
        for (int32_t j = std::max(j0, 0); j <= std::min(j1, rows - 1); ++j) {
            for (int32_t i = std::max(i0, 0); i <= std::min(i1, columns - 1); ++i) {
                const size_t cell = static_cast<size_t>(j) * static_cast<size_t>(columns) + static_cast<size_t>(i);
                for (uint32_t k = cellStart[cell]; k < cellStart[cell + 1]; ++k) {
                    const Centre& centre = centres[k];
                    const float dx = centre.X - x;
                    const float dy = centre.Y - y;
                    const float d2 = dx * dx + dy * dy;
                    if (d2 < best || (d2 == best && centre.Index > index)) {
                        best = d2;
                        index = centre.Index;
                    }
                }
            }
        }
    };
    constexpr double Unbounded = std::numeric_limits<double>::infinity();
    for (int32_t r = 0;; ++r) {
        const int32_t left = qi - r;
        const int32_t right = qi + r;
        const int32_t bottom = qj - r;
        const int32_t top = qj + r;
        // The ring r cells round the position's cell: its bottom and top rows, then its left
        // and right columns between them (the cell itself when r is 0).
        read(left, right, bottom, bottom);
        if (r > 0) {
            read(left, right, top, top);
            read(left, left, bottom + 1, top - 1);
            read(right, right, bottom + 1, top - 1);
        }
        // The nearest a centre of a cell not yet read can be, along one axis.
        const double bound = std::min({left > 0 ? static_cast<double>(x) - (originX + left * size) : Unbounded,
                                       right < columns - 1 ? originX + (right + 1) * size - static_cast<double>(x) : Unbounded,
                                       bottom > 0 ? static_cast<double>(y) - (originY + bottom * size) : Unbounded,
                                       top < rows - 1 ? originY + (top + 1) * size - static_cast<double>(y) : Unbounded}) -
                             slack;
        if (bound == Unbounded) {
            return index;  // every cell read
        }
        // Float's distance squared is within 1e-6 of the exact one above 1e-15 (no underflow).
        if (bound > 1e-15 && bound * bound * (1.0 - 1e-6) > static_cast<double>(best)) {
            return index;
        }
    }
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
    if (pathCopyOf != PathPoints) {
        pathCopyOf = PathPoints;
        std::vector<float> cx(points);
        std::vector<float> cy(points);
        for (size_t i = 0; i < points; ++i) {
            const CPLine* point = PathPoints[i];
            cx[i] = point != nullptr ? point->Centre.x : std::numeric_limits<float>::quiet_NaN();
            cy[i] = point != nullptr ? point->Centre.y : std::numeric_limits<float>::quiet_NaN();
        }
        pathGrid.Build(cx.data(), cy.data(), points);
    }
    pathGrid.Nearest(positions, count, found);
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
    // The computer cars' indices in Cars by their slots: a car of the player's side is
    // skipped and takes no slot.
    const size_t firstCar = queries;
    size_t carOfSlot[OpponentCount];
    size_t computerCars = 0;
    for (size_t i = 0; i < tracked && computerCars < slots; ++i) {
        CPPlayer* car = Cars[i].Get();
        if (car == nullptr || (car->GetSideFlags() & CPPlayer::SidePlayer) != 0) {
            continue;
        }
        carOfSlot[computerCars++] = i;
        positions[queries++] = &car->GetPosition();
    }
    int32_t nearest[1 + OpponentCount];
    FindNearestPathPoints(positions, queries, nearest);

    // The followed car.
    const int32_t p = FollowedCar != nullptr ? nearest[0] : -1;
    bool playerDone = p == -1;
    int32_t d = 0;
    if (!playerDone && StepAlongPath(PlayerPointKnown, PlayerLastPoint, p, count, d)) {
        PlayerLapProgress += d;
        game->PlayerProgress += d;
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

    // The first five computer cars.
    for (size_t slot = 0; slot < computerCars; ++slot) {
        const size_t i = carOfSlot[slot];
        const int32_t point = nearest[firstCar + slot];
        if (point == -1) {
            continue;
        }
        const std::string& key = RecordKeys[i];  // i < tracked <= OpponentCount
        if (StepAlongPath(AiPointKnown[slot], AiLastPoint[slot], point, count, d)) {
            AiLapProgress[slot] += d;
            game->LapRecords[key].Progress += d;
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
