// The computer car's driver: line, speed, traffic and recovery (see CPAIDriver.h).
#include "game/CPAIDriver.h"

#include "game/CPAIManager.h"
#include "game/CPLine.h"
#include "game/CPSpline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr float Pi = 3.14159265358979f;

D3DXVECTOR2 Flat(const D3DXVECTOR3& v) { return D3DXVECTOR2(v.x, v.y); }

float Dot(const D3DXVECTOR2& a, const D3DXVECTOR2& b) { return a.x * b.x + a.y * b.y; }

// z of a × b: positive when b lies to the left of a (counter-clockwise).
float Cross(const D3DXVECTOR2& a, const D3DXVECTOR2& b) { return a.x * b.y - a.y * b.x; }

float Length(const D3DXVECTOR2& v) { return std::sqrt(Dot(v, v)); }

D3DXVECTOR2 Unit(const D3DXVECTOR2& v) {
    const float length = Length(v);
    return length > 0.0f ? D3DXVECTOR2(v.x / length, v.y / length) : D3DXVECTOR2(0.0f, 0.0f);
}

float PieceLength(const CPLine* line) { return std::max(Length(Flat(line->End - line->Start)), 1e-3f); }

// The race direction along a piece: from End back to Start, or the other way when reversed.
D3DXVECTOR2 RaceDirection(const CPLine* line, bool reversed) {
    const D3DXVECTOR2 d = Unit(Flat(line->Start - line->End));
    return reversed ? -d : d;
}

// The parameter of point's projection on the piece, 0 at Start, 1 at End.
float Project(const CPLine* line, const D3DXVECTOR3& point) {
    const D3DXVECTOR2 d = Flat(line->End - line->Start);
    const float length2 = Dot(d, d);
    if (!(length2 > 0.0f)) {
        return 0.0f;
    }
    return std::clamp(Dot(Flat(point - line->Start), d) / length2, 0.0f, 1.0f);
}

D3DXVECTOR3 PointOn(const CPLine* line, float t) { return line->Start + (line->End - line->Start) * t; }

const CPLine* NextInRace(const CPLine* line, bool reversed) { return reversed ? line->Next : line->Prev; }

int Milliseconds(float seconds) {
    return std::isfinite(seconds) && seconds > 0.0f ? static_cast<int>(std::lround(std::min(seconds, 10.0f) * 1000.0f)) : 0;
}

// Room from point C to the border path on its left and on its right (m, along the left
// normal of heading); a missing border leaves the default.
void MeasureRoad(AI_Vehicle& car, const D3DXVECTOR3& centre, const D3DXVECTOR2& heading, float& left, float& right) {
    left = CPAIDriver::DefaultHalfWidth;
    right = CPAIDriver::DefaultHalfWidth;
    bool haveLeft = false;
    bool haveRight = false;
    const std::pair<CPSpline*, CPLine**> borders[] = {{car.LeftPath, &car.LeftLine}, {car.RightPath, &car.RightLine}};
    for (const auto& [path, hint] : borders) {
        if (path == nullptr || path->Lines.empty()) {
            continue;
        }
        const CPLine* line = CPAIDriver::NearestLine(*path, centre, *hint);
        if (line == nullptr) {
            continue;
        }
        const float side = Cross(heading, Flat(PointOn(line, Project(line, centre)) - centre));
        if (side >= 0.0f) {
            left = haveLeft ? std::min(left, side) : side;
            haveLeft = true;
        } else {
            right = haveRight ? std::min(right, -side) : -side;
            haveRight = true;
        }
    }
}

// The bits of a point's x and y, which lie side by side.
uint64_t GroundBits(const D3DXVECTOR3& p) {
    static_assert(offsetof(D3DXVECTOR3, x) == 0 && offsetof(D3DXVECTOR3, y) == sizeof(float));
    uint64_t bits;
    std::memcpy(&bits, &p, sizeof(bits));
    return bits;
}

uint64_t KeyBits(const float* key) {
    uint64_t bits;
    std::memcpy(&bits, key, sizeof(bits));
    return bits;
}

// Whether key holds the x, y of Start and End of the three pieces, bit for bit (as a byte
// comparison would tell), one x-y pair at a time.
bool SameGround(const float (&key)[12], const CPLine* line, const CPLine* next, const CPLine* after) {
    const uint64_t differ = (GroundBits(line->Start) ^ KeyBits(&key[0])) | (GroundBits(line->End) ^ KeyBits(&key[2])) |
                            (GroundBits(next->Start) ^ KeyBits(&key[4])) | (GroundBits(next->End) ^ KeyBits(&key[6])) |
                            (GroundBits(after->Start) ^ KeyBits(&key[8])) | (GroundBits(after->End) ^ KeyBits(&key[10]));
    return differ == 0;
}

// The turn over the three pieces, worked out and kept with what it came from. Out of line: the
// speed plan nearly always finds its turns kept.
[[gnu::noinline]] void MeasureCorner(CPLine::RaceCorner& corner, const CPLine* line, const CPLine* next,
                                     const CPLine* after, bool reversed) {
    const D3DXVECTOR2 a = RaceDirection(line, reversed);
    const D3DXVECTOR2 b = RaceDirection(next, reversed);
    const D3DXVECTOR2 c = RaceDirection(after, reversed);
    const float firstJoint = std::atan2(Cross(a, b), Dot(a, b));
    const float secondJoint = std::atan2(Cross(b, c), Dot(b, c));
    const float turn = std::fabs(firstJoint + secondJoint);
    const float curvature = turn / (0.5f * PieceLength(line) + PieceLength(next) + 0.5f * PieceLength(after));
    corner.Next = next;
    corner.After = after;
    const CPLine* const pieces[3] = {line, next, after};
    for (int k = 0; k < 3; ++k) {
        std::memcpy(&corner.Key[4 * k], &pieces[k]->Start, 2 * sizeof(float));
        std::memcpy(&corner.Key[4 * k + 2], &pieces[k]->End, 2 * sizeof(float));
    }
    corner.Length = PieceLength(line);
    corner.TurnSpeed = CPAIDriver::TurnSpeed(curvature);
    corner.Known = true;
}

// The turn that starts at line in race direction, over line and the two pieces after it: the
// sum of its two joints' angles over the length it takes. What the speed plan reads of each
// piece ahead; it depends on the pieces alone, so each piece keeps it (CPLine::Corners).
template <bool Reversed>
const CPLine::RaceCorner& CornerAt(const CPLine* line) {
    const CPLine* next = NextInRace(line, Reversed);
    const CPLine* after = NextInRace(next, Reversed);
    CPLine::RaceCorner& corner = line->Corners[Reversed ? 1 : 0];
    if (!(corner.Known && corner.Next == next && corner.After == after && SameGround(corner.Key, line, next, after))) {
        MeasureCorner(corner, line, next, after, Reversed);
    }
    return corner;
}

// The slowest speed the turns ahead allow now: every turn within braking reach, with room to
// brake down to its own speed. One loop for each race direction, so neither tests it per turn.
template <bool Reversed>
float PlanSpeedAlong(const CPLine* nearest, float along, float lowest, float highest) {
    const float reach = highest * highest / (2.0f * CPAIDriver::BrakeDeceleration) + 20.0f;
    float allowed = highest;
    // along is what is left of the current piece in race direction; the loop adds whole pieces.
    float distance = along - PieceLength(nearest);
    const CPLine* line = nearest;
    for (int i = 0; i < 400 && distance < reach; ++i) {
        const CPLine::RaceCorner& turn = CornerAt<Reversed>(line);
        // The turn spans line, next and after: it counts from line's start on.
        const float room = std::max(distance, 0.0f);
        distance += turn.Length;
        const float corner = std::clamp(turn.TurnSpeed, lowest, highest);
        allowed = std::min(allowed, std::sqrt(corner * corner + 2.0f * CPAIDriver::BrakeDeceleration * room));
        line = turn.Next;
    }
    return allowed;
}

float PlanSpeed(const CPLine* nearest, float along, bool reversed, float lowest, float highest) {
    return reversed ? PlanSpeedAlong<true>(nearest, along, lowest, highest)
                    : PlanSpeedAlong<false>(nearest, along, lowest, highest);
}


// Where the car is on the road this frame.
struct RoadPlace {
    const CPLine* Nearest = nullptr;  // the centre path's piece nearest the car
    bool Reversed = false;
    float V = 0.0f;  // m/s
    D3DXVECTOR2 Position;
    D3DXVECTOR2 Forward;      // unit
    D3DXVECTOR2 PathHeading;  // race direction of the nearest piece
    float Offset = 0.0f;      // left of the centre, m
    float Along = 0.0f;       // what is left of the nearest piece in race direction, m
};

RoadPlace Locate(const AI_Vehicle& car, const CPLine* nearest) {
    RoadPlace at;
    at.Nearest = nearest;
    at.Reversed = car.Reversed;
    at.V = car.Speed;
    at.Position = Flat(car.Position);
    at.Forward = Unit(Flat(car.Direction));
    const D3DXVECTOR3 onPath = PointOn(nearest, Project(nearest, car.Position));
    at.PathHeading = RaceDirection(nearest, at.Reversed);
    at.Offset = Cross(at.PathHeading, at.Position - Flat(onPath));
    at.Along = (at.Reversed ? 1.0f - Project(nearest, car.Position) : Project(nearest, car.Position)) *
               PieceLength(nearest);
    return at;
}

// The car in the way: the nearest car ahead within the lane's band.
struct Blocker {
    const AIObstacle* Other = nullptr;
    float Ahead = 0.0f;  // m along the road
    float Side = 0.0f;   // m left of the car, across the road
};

// While passing, the band widens and a car stays in view until the car's tail has cleared it.
Blocker FindBlocker(const AI_Vehicle& car, const std::vector<AIObstacle>& others, const RoadPlace& at) {
    const bool passing = car.AvoidSide != 0;
    const float band = passing ? CPAIDriver::CarWidthBand + CPAIDriver::PassingBand : CPAIDriver::CarWidthBand;
    const float behind = passing ? -CPAIDriver::CarClearance : 0.0f;
    const float range = 8.0f + 1.2f * at.V;
    Blocker blocker;
    for (const AIObstacle& other : others) {
        if (other.Object != nullptr && other.Object == car.Car.Get()) {
            continue;
        }
        // Measured along the road here, not along the car's axis, which may point aside.
        const D3DXVECTOR2 rel = Flat(other.Position) - at.Position;
        const float front = Dot(rel, at.PathHeading);
        const float side = Cross(at.PathHeading, rel);
        if (front <= behind || front >= range || std::fabs(side) >= band) {
            continue;
        }
        if (blocker.Other == nullptr || std::fabs(front) < std::fabs(blocker.Ahead)) {
            blocker.Other = &other;
            blocker.Ahead = front;
            blocker.Side = side;
        }
    }
    return blocker;
}

// The point the car steers at: the look-ahead point on the centre line, moved across to the
// car's lane or round the car in the way, within the road's room there. Passing shortens the
// look-ahead, so the car moves aside in time; a car too close to pass lowers target to a
// speed that lets the car stop behind it. Sets the record's passing state.
D3DXVECTOR2 ChooseAim(AI_Vehicle& car, const RoadPlace& at, const Blocker& blocker, float& target) {
    const float maxAhead = std::isfinite(car.LookAheadMax) && car.LookAheadMax > CPAIDriver::LookAheadBase
                               ? car.LookAheadMax
                               : 30.0f;
    float ahead = std::min(CPAIDriver::LookAheadBase + CPAIDriver::LookAheadPerSpeed * at.V, maxAhead);
    if (blocker.Other != nullptr) {
        ahead = std::max(CPAIDriver::LookAheadBase, 0.5f * ahead);
    }
    D3DXVECTOR2 aimHeading;
    const D3DXVECTOR3 centre = CPAIDriver::PointAhead(at.Nearest, car.Position, ahead, at.Reversed, aimHeading);
    float roomLeft = 0.0f;
    float roomRight = 0.0f;
    MeasureRoad(car, centre, aimHeading, roomLeft, roomRight);
    const float maxLeft = std::max(roomLeft - CPAIDriver::BorderKeep, 0.0f);
    const float maxRight = std::max(roomRight - CPAIDriver::BorderKeep, 0.0f);
    float lane = 0.0f;  // left of the centre, m
    if (car.Lane == AI_Vehicle::SlotLeft) {
        lane = CPAIDriver::LaneShare * roomLeft;
    } else if (car.Lane == AI_Vehicle::SlotRight) {
        lane = -CPAIDriver::LaneShare * roomRight;
    }

    car.Avoiding = blocker.Other != nullptr;
    car.Blocked = false;
    if (blocker.Other != nullptr) {
        // Where it is across the road, left of the centre.
        const float across = at.Offset + blocker.Side;
        if (car.AvoidSide == 0) {
            // Pass on the side away from it, unless the road has no room there.
            car.AvoidSide = across > at.Offset ? -1 : 1;
            const float room = car.AvoidSide > 0 ? maxLeft - across : maxRight + across;
            if (room < CPAIDriver::CarWidthBand) {
                car.AvoidSide = -car.AvoidSide;
            }
        }
        lane = across + static_cast<float>(car.AvoidSide) * (CPAIDriver::CarWidthBand + 0.6f);
        // Still in the way: no faster than lets the car stop behind it.
        if (blocker.Ahead > 0.0f && std::fabs(blocker.Side) < CPAIDriver::CarWidthBand) {
            const float otherSpeed = blocker.Other->Speed * Dot(Unit(Flat(blocker.Other->Direction)), at.PathHeading);
            const float room = std::max(blocker.Ahead - CPAIDriver::CarClearance, 0.0f);
            target = std::min(target, std::max(otherSpeed, 0.0f) +
                                          std::sqrt(2.0f * CPAIDriver::BrakeDeceleration * room));
            car.Blocked = blocker.Ahead < 7.0f + 0.5f * at.V;
        }
    } else {
        car.AvoidSide = 0;
    }
    lane = std::clamp(lane, -maxRight, maxLeft);
    const D3DXVECTOR2 aimLeft(-aimHeading.y, aimHeading.x);
    return Flat(centre) + aimLeft * lane;
}

// Pure pursuit of the aim point: the angle of the wheels (left positive) for the arc through
// it tangent to the car's axis; alpha := the aim's angle from the axis, left positive. An aim
// behind the car turns it round on full lock, towards the side of the road with the more room
// (a turn carries the car sideways by its diameter), chosen once per turn.
float PursueAim(AI_Vehicle& car, const RoadPlace& at, const D3DXVECTOR2& aim, float& alpha) {
    const D3DXVECTOR2 toAim = aim - at.Position;
    const float distance = std::max(Length(toAim), 1.0f);
    alpha = std::atan2(Cross(at.Forward, toAim), Dot(at.Forward, toAim));
    float wheel;
    if (std::fabs(alpha) < 0.5f * Pi) {
        wheel = std::atan(2.0f * std::sin(alpha) / distance * CPAIDriver::Wheelbase);
    } else {
        if (car.Recovery == AI_Vehicle::Driving) {
            const D3DXVECTOR2 carLeft(-at.Forward.y, at.Forward.x);
            const D3DXVECTOR2 pathLeft(-at.PathHeading.y, at.PathHeading.x);
            const bool leftIsPathLeft = Dot(carLeft, pathLeft) > 0.0f;
            car.Recovery = leftIsPathLeft == (at.Offset < 0.0f) ? AI_Vehicle::TurningLeft : AI_Vehicle::TurningRight;
        }
        wheel = car.Recovery == AI_Vehicle::TurningLeft ? CPAIDriver::MaxSteer : -CPAIDriver::MaxSteer;
    }
    if (std::fabs(alpha) < 0.5f * Pi && car.Recovery != AI_Vehicle::Reversing) {
        car.Recovery = AI_Vehicle::Driving;
    }
    return wheel;
}

// Throttle towards the target speed with the given steering, or the reversing phase of a
// recovery; a car that has not made way for StuckTimeMs starts one, or after MaxRecoveries of
// them asks for a respawn.
void ChooseControls(AI_Vehicle& car, float v, float target, float steering, float alpha, int ms,
                    AIDriverOutput& out) {
    // Back out with the wheels turned the other way, so the nose swings towards the aim.
    const float reverseSteering = alpha > 0.0f ? CPAIDriver::MaxSteer : -CPAIDriver::MaxSteer;
    if (car.Recovery == AI_Vehicle::Reversing) {
        car.RecoveryMs += ms;
        out.Throttle = v < 4.0f ? -1.0f : 0.0f;
        out.Steering = reverseSteering;
        if (car.RecoveryMs >= CPAIDriver::ReverseTimeMs) {
            car.Recovery = AI_Vehicle::Driving;
            car.RecoveryMs = 0;
            car.StuckMs = 0;
        }
        return;
    }
    out.Steering = steering;
    if (v < target - 0.5f) {
        out.Throttle = 1.0f;
    } else if (v > target + 0.5f) {
        out.Throttle = -1.0f;  // reverse drive brakes a car rolling forwards
    }
    if (v > 5.0f) {
        car.Recoveries = 0;
    }
    // Held up behind a car that does not move counts as stuck too: back out and go round.
    if ((out.Throttle > 0.0f || car.Blocked) && v < CPAIDriver::StuckSpeed) {
        car.StuckMs += ms;
    } else if (v > 3.0f * CPAIDriver::StuckSpeed) {
        car.StuckMs = 0;
    }
    if (car.StuckMs >= CPAIDriver::StuckTimeMs) {
        car.StuckMs = 0;
        if (++car.Recoveries > CPAIDriver::MaxRecoveries) {
            out.Respawn = true;
        } else {
            car.Recovery = AI_Vehicle::Reversing;
            car.RecoveryMs = 0;
            out.Throttle = -1.0f;
            out.Steering = reverseSteering;
        }
    }
}

// A respawn starts the car's recovery afresh.
void NoteRespawn(AI_Vehicle& car) {
    ++car.Respawns;
    car.Recoveries = 0;
    car.Recovery = AI_Vehicle::Driving;
    car.RecoveryMs = 0;
    car.StuckMs = 0;
    car.WrongWayMs = 0;
}

}  // namespace

float CPAIDriver::TurnSpeed(float curvature) {
    if (!(curvature > 1e-4f)) {
        return std::numeric_limits<float>::max();
    }
    const float grip = std::sqrt(TurnAcceleration / curvature);
    // The wheels must reach the turn's angle with a fifth in reserve, though the model's
    // steering weakens by SteerLossPerSpeed per m/s.
    const float angle = std::atan(curvature * Wheelbase) / (0.8f * MaxSteer);
    const float steer = angle < 1.0f ? (1.0f - angle) / SteerLossPerSpeed : 0.0f;
    return std::min(grip, steer);
}

CPLine* CPAIDriver::NearestLine(CPSpline& path, const D3DXVECTOR3& point, CPLine*& hint) {
    if (path.Lines.empty()) {
        return nullptr;
    }
    if (hint == nullptr) {
        hint = path.CurrentLine != nullptr ? path.CurrentLine : path.FirstLine;
    }
    path.FindNearestPiece(point, 20.0f, hint);
    const auto far = [&point](const CPLine* line) {
        return line == nullptr || Length(Flat(line->Centre - point)) > LostDistance;
    };
    if (far(hint)) {
        // Lost (a respawn, a first search from the start piece): the whole ring.
        float best = std::numeric_limits<float>::max();
        for (CPLine& line : path.Lines) {
            const D3DXVECTOR2 d = Flat(PointOn(&line, Project(&line, point)) - point);
            if (Dot(d, d) < best && line.Next != nullptr && line.Prev != nullptr) {
                best = Dot(d, d);
                hint = &line;
            }
        }
    }
    return hint;
}

D3DXVECTOR3 CPAIDriver::PointAhead(const CPLine* line, const D3DXVECTOR3& point, float ahead, bool reversed,
                                   D3DXVECTOR2& heading) {
    float t = Project(line, point);
    // Distance left on this piece in race direction.
    float left = (reversed ? 1.0f - t : t) * PieceLength(line);
    for (int i = 0; i < 10000 && ahead > left; ++i) {
        ahead -= left;
        line = NextInRace(line, reversed);
        t = reversed ? 0.0f : 1.0f;
        left = PieceLength(line);
    }
    const float step = ahead / PieceLength(line);
    t = reversed ? t + step : t - step;
    heading = RaceDirection(line, reversed);
    return PointOn(line, std::clamp(t, 0.0f, 1.0f));
}


AIDriverOutput CPAIDriver::Drive(AI_Vehicle& car, const std::vector<AIObstacle>& others, float dt) {
    AIDriverOutput out;
    car.Active = true;
    if (car.CentrePath == nullptr) {
        return out;
    }
    const CPLine* nearest = NearestLine(*car.CentrePath, car.Position, car.CentreLine);
    if (nearest == nullptr) {
        return out;
    }
    const int ms = Milliseconds(dt);
    const RoadPlace at = Locate(car, nearest);

    // The speed band, and the speed the turns ahead allow.
    const float pace = std::isfinite(car.Pace) && car.Pace > 0.0f ? car.Pace : 1.0f;
    const float highest = pace * (car.UpperLimit > 0 ? static_cast<float>(car.UpperLimit) : DefaultUpper);
    const float lowest = std::min(pace * (car.LowerLimit > 0 ? static_cast<float>(car.LowerLimit) : DefaultLower), highest);
    float target = PlanSpeed(nearest, at.Along, at.Reversed, lowest, highest);

    const Blocker blocker = FindBlocker(car, others, at);
    const D3DXVECTOR2 aim = ChooseAim(car, at, blocker, target);
    float alpha = 0.0f;
    const float wheel = PursueAim(car, at, aim, alpha);
    // A sharp aim (turned round, far off the line) is taken slowly.
    if (std::fabs(alpha) > 1.0f) {
        target = std::min(target, 0.4f * lowest);
    }
    const float keep = 1.0f - std::min(SteerLossPerSpeed * at.V, 0.9f);
    const float steering = std::clamp(-wheel / keep, -MaxSteer, MaxSteer);  // positive turns right

    // Facing against the race direction for long: put back on the track.
    car.WrongWayMs = Dot(at.Forward, at.PathHeading) < -0.3f ? car.WrongWayMs + ms : 0;
    ChooseControls(car, at.V, target, steering, alpha, ms, out);
    if (car.WrongWayMs >= WrongWayTimeMs) {
        out.Respawn = true;
    }
    if (out.Respawn) {
        NoteRespawn(car);
    }
    car.Braking = car.Recovery != AI_Vehicle::Reversing && out.Throttle < 0.0f;
    car.ThrottleSign = out.Throttle > 0.0f ? 1 : (out.Throttle < 0.0f ? -1 : 0);
    return out;
}
