/*
 * Builds a level path from its Bezier segments and answers points along it. Build measures each
 * segment's arc length, leaves out tiny ones and refuses overlong paths. It then samples the curve
 * every LineLength into straight pieces, each with its normal, heading, bounds and one display
 * triangle, and links them into a ring. Load reads one record from the reader and hands it to
 * Build. SnapToTerrain fills the pieces' heights and has pieces to work on only after a successful
 * Build. SegmentAt maps a distance to a segment for both GetPointAt and Build's sampling.
 */
#include "game/CPSpline.h"

#include "Render/CPMaterialManager.h"
#include "Render/CPRenderObject.h"
#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "game/CPPhysicWorld.h"
#include "game/LevelFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One coordinate of the Bernstein form in double precision; only MeasureLength uses it.
double Bezier(double p0, double p1, double p2, double p3, double t) {
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * t * u * u * p1 + 3.0 * t * t * u * p2 + t * t * t * p3;
}

}  // namespace

// The factored Bernstein weights, e.g. t = 0.5 gives 0.125, 0.375, 0.375, 0.125; float rounding
// may differ slightly from ExpandedPoint.
void CPSplineSegment::GetPoint(float t, D3DXVECTOR3& out) const {
    const float u = 1.0f - t;
    const float a = u * u * u;
    const float b = 3.0f * t * u * u;
    const float c = 3.0f * t * t * u;
    const float d = t * t * t;
    out.x = a * P0.x + b * P1.x + c * P2.x + d * P3.x;
    out.y = a * P0.y + b * P1.y + c * P2.y + d * P3.y;
    out.z = a * P0.z + b * P1.z + c * P2.z + d * P3.z;
}

D3DXVECTOR3 CPSplineSegment::ExpandedPoint(float t) const {
    // The expanded Bernstein basis: (1 − 3t + 3t² − t³), (3t − 6t² + 3t³), (3t² − 3t³), t³.
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float a = 1.0f - 3.0f * t + 3.0f * t2 - t3;
    const float b = 3.0f * t - 6.0f * t2 + 3.0f * t3;
    const float c = 3.0f * t2 - 3.0f * t3;
    return D3DXVECTOR3(a * P0.x + b * P1.x + c * P2.x + t3 * P3.x, a * P0.y + b * P1.y + c * P2.y + t3 * P3.y,
                       a * P0.z + b * P1.z + c * P2.z + t3 * P3.z);
}

// Example: Length 20, s = 10 gives t = 0.5 and delta = B(0.6) − B(0.5). Near the segment's end t +
// 0.1 passes 1, so delta reaches onto the cubic's extension beyond P3.
void CPSplineSegment::GetPointAndTangent(float s, D3DXVECTOR3& point, D3DXVECTOR3& delta) const {
    const float t = s / Length;
    point = ExpandedPoint(t);
    delta = ExpandedPoint(t + 0.1f) - point;
}

// Chords from P0 through 256 evenly spaced parameters; on a curved segment their sum is slightly
// below the true arc length.
float CPSplineSegment::MeasureLength() const {
    double length = 0.0;
    double px = P0.x, py = P0.y, pz = P0.z;
    for (int i = 1; i <= ArcSamples; ++i) {
        const double t = static_cast<double>(i) / ArcSamples;
        const double x = Bezier(P0.x, P1.x, P2.x, P3.x, t);
        const double y = Bezier(P0.y, P1.y, P2.y, P3.y, t);
        const double z = Bezier(P0.z, P1.z, P2.z, P3.z, t);
        length += std::sqrt((x - px) * (x - px) + (y - py) * (y - py) + (z - pz) * (z - pz));
        px = x;
        py = y;
        pz = z;
    }
    return static_cast<float>(length);
}

namespace {
// Each construction takes the current value and increments it, so serials start at 1.
uint64_t NextSplineSerial = 1;
}

CPSpline::CPSpline() : CPGameObject("CPSpline"), Serial(NextSplineSerial++) {}

CPSpline::~CPSpline() {
    // The base lets go of RenderObject after the mesh is gone.
    RenderObject = nullptr;
}

// Negative distances clamp to 0. Example: segments of 10 and 20, s = 15: the first is passed with
// s becoming 5, and the second is returned with s = 5. On a closed path of 30, s = 75 wraps to 15,
// while s = 60 wraps to 0 and becomes 30, the end of the last segment.
const CPSplineSegment* CPSpline::SegmentAt(float& s) const {
    if (Segments.empty() || !(s <= TotalLength || Closed)) {
        return nullptr;
    }
    s = std::max(s, 0.0f);
    if (s > TotalLength) {
        // Reduced into (0, TotalLength], as repeated subtraction would.
        s = std::fmod(s, TotalLength);
        if (s == 0.0f) {
            s = TotalLength;
        }
    }
    for (size_t i = 0; i < Segments.size(); ++i) {
        const CPSplineSegment& segment = Segments[i];
        // The last segment also takes any remainder that rounding leaves past it, clamped to its
        // length.
        if (s <= segment.Length || i + 1 == Segments.size()) {
            s = std::min(s, segment.Length);
            return &segment;
        }
        s -= segment.Length;
    }
    return nullptr;
}

bool CPSpline::GetPointAt(float s, D3DXVECTOR3& point, D3DXVECTOR3& delta) const {
    const CPSplineSegment* segment = SegmentAt(s);
    if (segment == nullptr) {
        return false;
    }
    segment->GetPointAndTangent(s, point, delta);
    return true;
}

bool CPSpline::Build(const LevelPathRecord& path) {
    // Everything a previous Build made is dropped before the record is read, so a refused record
    // leaves the spline empty.
    Segments.clear();
    Lines.clear();
    FirstLine = nullptr;
    CurrentLine = nullptr;
    TotalLength = 0.0f;
    RenderObject = nullptr;
    mesh.reset();
    SetName(path.Name);
    Closed = path.Closed;

    for (const LevelSegmentRecord& stored : path.Segments) {
        CPSplineSegment segment{stored.Start, stored.Control1, stored.Control2, stored.End, 0.0f};
        segment.Length = segment.MeasureLength();
        // A single non-finite length refuses the whole path.
        if (!std::isfinite(segment.Length)) {
            Segments.clear();
            return false;
        }
        if (segment.Length < MinSegmentLength) {
            continue;
        }
        Segments.push_back(segment);
        TotalLength += segment.Length;
    }
    // Pieces start every LineLength while below TotalLength.
    if (Segments.empty() || !std::isfinite(TotalLength) ||
        std::ceil(static_cast<double>(TotalLength) / LineLength) > static_cast<double>(MaxLines)) {
        Segments.clear();
        TotalLength = 0.0f;
        return false;
    }

    auto display = std::make_unique<CPRenderObject>(this);
    // Example: TotalLength 100 gives ceil(100 / 10.5) = 10, plus one spare; the loop below makes
    // at most 10 pieces.
    const auto pieces = static_cast<size_t>(std::ceil(static_cast<double>(TotalLength) / LineLength)) + 1;
    display->Vertices.reserve(3 * pieces);
    display->Indices.reserve(3 * pieces);
    Lines.reserve(pieces);
    // When a sample falls past an open path's end, the last point found is reused, so that piece's
    // start equals its end and it is not made. A closed path wraps instead, and its last piece
    // reaches back near the start.
    D3DXVECTOR3 previous = Segments.front().P0;
    // The points alone: the pieces need no tangent.
    auto pointAt = [this](float s, D3DXVECTOR3& point) {
        const CPSplineSegment* segment = SegmentAt(s);
        if (segment != nullptr) {
            point = segment->ExpandedPoint(s / segment->Length);
        }
        return segment != nullptr;
    };
    for (size_t i = 0;; ++i) {
        const float s = static_cast<float>(i) * LineLength;
        D3DXVECTOR3 start = previous;
        if (pointAt(s, start)) {
            previous = start;
        }
        D3DXVECTOR3 end = previous;
        if (pointAt(s + LineLength, end)) {
            previous = end;
        }
        // An open path's end gives a piece of no ground length: it is not made.
        if (start.x != end.x || start.y != end.y) {
            CPLine& line = Lines.emplace_back();
            line.Start = start;
            line.End = end;
            D3DXVECTOR2 direction(end.x - start.x, end.y - start.y);
            D3DXVec2Normalize(&direction, &direction);
            // The direction turned a quarter clockwise; Offset is the cross product of direction
            // and start.
            line.Normal = D3DXVECTOR2(direction.y, -direction.x);
            line.Offset = direction.x * start.y - direction.y * start.x;
            const float angle = std::acos(std::clamp(direction.x, -1.0f, 1.0f));
            // The signed acos equals atan2(y, x), and adding π points the heading from End back to
            // Start. Example: direction (0, 1) gives π/2 + π = 3π/2.
            line.Heading = (direction.y > 0.0f ? angle : -angle) + D3DX_PI;
            line.Min = D3DXVECTOR2(std::min(start.x, end.x), std::min(start.y, end.y));
            line.Max = D3DXVECTOR2(std::max(start.x, end.x), std::max(start.y, end.y));
            line.Centre = D3DXVECTOR3((line.Min.x + line.Max.x) * 0.5f, (line.Min.y + line.Max.y) * 0.5f, 0.0f);

            // At most MaxLines pieces of three vertices each keep every index within 16 bits
            // (largest 65534).
            const auto first = static_cast<uint16_t>(display->Vertices.size());
            // End is repeated, so each triangle has two equal corners and shows as a thin line.
            for (const D3DXVECTOR3& p : {start, end, end}) {
                CPVertex vertex;
                vertex.Position = p;
                vertex.Diffuse = 0xFFFFFFFFu;
                display->Vertices.push_back(vertex);
            }
            for (uint16_t k = 0; k < 3; ++k) {
                display->Indices.push_back(static_cast<uint16_t>(first + k));
            }
        }
        // Stops once the next piece would start at or past TotalLength; e.g. for length 100 the
        // last i is 9, since 10 × 10.5 = 105.
        if (static_cast<float>(i + 1) * LineLength >= TotalLength) {
            break;
        }
    }
    if (Lines.empty()) {
        Segments.clear();
        TotalLength = 0.0f;
        return false;
    }

    // Links are set only after the loop, once Lines has stopped growing.
    for (size_t i = 0; i + 1 < Lines.size(); ++i) {
        Lines[i].Next = &Lines[i + 1];
        Lines[i + 1].Prev = &Lines[i];
    }
    FirstLine = &Lines.front();
    // Open paths are closed into a ring too; Closed only changes how GetPointAt wraps distances. A
    // single piece links to itself.
    FirstLine->Prev = &Lines.back();
    Lines.back().Next = FirstLine;
    CurrentLine = FirstLine;

    // Without a material manager the mesh gets no material.
    if (CPMaterialManager::Instance != nullptr) {
        display->SetMaterial(CPMaterialManager::Instance->GetMaterial("test.fx", {"error.tga"}, 0));
    }
    mesh = std::move(display);
    RenderKind = RenderMesh;
    // The unique_ptr owns the mesh, and RenderObject only points at it.
    RenderObject = mesh.get();
    return true;
}

bool CPSpline::Load(CPFileReader& reader) {
    const size_t start = static_cast<size_t>(reader.GetCursor());
    size_t offset = start;
    LevelPathRecord path;
    std::string problem;
    const bool read = LevelFile::ReadPath(reader.GetData(), static_cast<size_t>(reader.GetLength()), offset, path,
                                          problem);
    // A refused record consumes the reader's remaining bytes, so its cursor ends at the data's
    // length.
    if (!read) {
        offset = static_cast<size_t>(reader.GetLength());
    }
    // Reading the bytes ReadPath used moves the reader's cursor past the record.
    std::vector<uint8_t> skipped(offset - start);
    reader.Read(skipped.data(), static_cast<int>(skipped.size()));
    if (!read) {
        CPLog::GetInstance().Write(0, "Path in %s refused: %s\n", reader.GetFileName().c_str(), problem.c_str());
        return false;
    }
    if (!Build(path)) {
        CPLog::GetInstance().Write(0, "Path \"%s\" in %s refused: it fills no piece or is too long\n",
                                   path.Name.c_str(), reader.GetFileName().c_str());
        return false;
    }
    return true;
}

void CPSpline::SnapToTerrain() {
    const CPPhysicWorld* world = CPPhysicWorld::Instance;
    if (world == nullptr) {
        return;
    }
    // A piece starts where the one before it ended (the same point, bit for bit): the
    // terrain's height there, a function of the point alone, is asked once.
    D3DXVECTOR3 lastEnd(0.0f, 0.0f, 0.0f);
    float lastEndHeight = 0.0f;
    bool known = false;
    for (CPLine& line : Lines) {
        line.Centre.z = world->GetHeight(D3DXVECTOR3(line.Centre.x, line.Centre.y, 0.0f));
        const D3DXVECTOR3 start(line.Start.x, line.Start.y, 0.0f);
        // Bitwise equal points reuse the height asked at the previous piece's end; the first piece
        // always asks.
        line.Start.z = known && std::memcmp(&start, &lastEnd, sizeof(start)) == 0 ? lastEndHeight : world->GetHeight(start);
        lastEnd = D3DXVECTOR3(line.End.x, line.End.y, 0.0f);
        lastEndHeight = world->GetHeight(lastEnd);
        line.End.z = lastEndHeight;
        known = true;
    }
}

void CPSpline::SnapToTerrain(const HeightFunction& height) {
    if (!height) {
        return;
    }
    // Unlike the world version, every point is asked, including starts shared with the previous
    // end.
    for (CPLine& line : Lines) {
        line.Centre.z = height(D3DXVECTOR3(line.Centre.x, line.Centre.y, 0.0f));
        line.Start.z = height(D3DXVECTOR3(line.Start.x, line.Start.y, 0.0f));
        line.End.z = height(D3DXVECTOR3(line.End.x, line.End.y, 0.0f));
    }
}
