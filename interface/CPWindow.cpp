/*
 * Builds a window's quad and turns pointer events into script commands. Every quad edit (SetQuad,
 * SetColor, SetCorners, SetIndices, SetSize) bumps the revision before it writes the vertices, so
 * a mesh built from the old quad can tell it is stale. Init packs its arguments into an
 * InterfaceWindowLine and goes through LoadLine, the same path Load takes for a file line, which
 * lays the window out against the configured screen size. No mouse handler ever asks for a mesh
 * rebuild. Only a release inside the quad reaches the owner's script.
 */
#include "interface/CPWindow.h"

#include "core/CPCommandDispatcher.h"
#include "core/CPLineReader.h"
#include "core/CPScriptTask.h"
#include "core/ConfigVars.h"
#include "interface/CPInterface.h"
#include "interface/FontFile.h"

#include <algorithm>
#include <charconv>

// Fixed notation with two decimals, so 3.14159f gives "3.14"; if to_chars reports an error, the
// result is "0.00".
std::string FixedTwo(float value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 2);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0.00");
}

// Without a dispatcher the command is dropped silently.
void SendInterfaceCommand(const std::string& command, const std::string& text) {
    if (CPCommandDispatcher::Instance != nullptr) {
        CPCommandDispatcher::Instance->SendCommandByCategory("interface", command, text);
    }
}

// The command goes to the screen's script object; a null screen drops it like a missing
// dispatcher.
void SendOwnerCommand(const CPInterface* screen, const std::string& command, const std::string& text) {
    if (CPCommandDispatcher::Instance != nullptr && screen != nullptr) {
        CPCommandDispatcher::Instance->SendCommandByObject(CPtr<CPScriptTask>(screen->ScriptObject), command, text);
    }
}

// Corners run top-left, top-right, bottom-right, bottom-left, which the default indices
// {0,1,2,0,2,3} split into two triangles; w=100, h=50 gives (0,0), (100,0), (100,50), (0,50).
void CPWindow::SetQuad(float w, float h, float l, float t, float r, float b) {
    quadRevision.Bump();
    SetFlatVertex(vertices[0], 0.0f, 0.0f, l, t);
    SetFlatVertex(vertices[1], w, 0.0f, r, t);
    SetFlatVertex(vertices[2], w, h, r, b);
    SetFlatVertex(vertices[3], 0.0f, h, l, b);
}

void CPWindow::SetColor(uint32_t newColor) {
    quadRevision.Bump();
    color = newColor;
    for (CPVertex& corner : vertices) {
        corner.Diffuse = newColor;
    }
}

void CPWindow::SetCorners(const CPVertex (&corners)[4]) {
    quadRevision.Bump();
    std::copy(corners, corners + 4, vertices);
}

void CPWindow::SetIndices(const uint16_t (&quadIndices)[6]) {
    quadRevision.Bump();
    std::copy(quadIndices, quadIndices + 6, indices);
}

// Reads left and top from corner 0, right from corner 1 and bottom from corner 2, the layout
// SetQuad and SetSize produce; with X=10 and width 100 the span is 10..110, and x=110 still hits.
bool CPWindow::HitTest(float x, float y) {
    const float left = X + vertices[0].Position.x;
    const float right = X + vertices[1].Position.x;
    const float top = Y + vertices[0].Position.y;
    const float bottom = Y + vertices[2].Position.y;
    // Zero or negative extent, and NaN, fail these comparisons and are never hit.
    if (!(right > left) || !(bottom > top)) {
        return false;
    }
    return left <= x && x <= right && top <= y && y <= bottom;
}

bool CPWindow::Init(const std::string& name, float textureWidth, float textureHeight, float x, float y, float w,
                    float h, float u, float v, float du, float dv) {
    InterfaceWindowLine line;
    line.Name = name;
    line.X = x;
    line.Y = y;
    line.W = w;
    line.H = h;
    line.U = u;
    line.V = v;
    line.Du = du;
    line.Dv = dv;
    LoadLine(line, textureWidth, textureHeight);
    // Done after LoadLine, so the window is visible whatever the line says about visibility.
    SetVisible(true);
    return true;
}

bool CPWindow::Load(CPLineReader& reader, float textureWidth, float textureHeight) {
    std::string line;
    // An exhausted reader leaves an empty line, and whatever ParseWindowLine makes of it builds
    // the window.
    if (!reader.NextLine(line)) {
        line.clear();
    }
    return LoadLine(ParseWindowLine(line), textureWidth, textureHeight);
}

bool CPWindow::LoadLine(const InterfaceWindowLine& line, float textureWidth, float textureHeight) {
    Name = line.Name;
    const InterfaceQuad quad = LayoutWindow(line, textureWidth, textureHeight, Cfg::screenWidth, Cfg::screenHeight);
    X = quad.X;
    Y = quad.Y;
    // Visibility changes only when the line gives it; any value except exactly "false" makes the
    // window visible.
    if (line.Visibility) {
        SetVisible(*line.Visibility != "false");
    }
    SetQuad(quad.W, quad.H, quad.L, quad.T, quad.R, quad.B);
    return true;
}

bool CPWindow::OnMouseOver(float, float) {
    SendInterfaceCommand("mouse_window_over", Name);
    return false;
}

bool CPWindow::OnMouseOut(float, float) {
    SendInterfaceCommand("mouse_window_out", Name);
    return false;
}

bool CPWindow::OnMouseDown(int, float, float) { return false; }

// The release point decides, so a press inside and a release outside sends nothing; name "ok"
// released at (12.5, 40) sends "ok,12.50,40.00".
bool CPWindow::OnMouseUp(int, float x, float y) {
    if (HitTest(x, y)) {
        SendOwnerCommand(Owner, "window", Name + "," + FixedTwo(x) + "," + FixedTwo(y));
    }
    return false;
}

void CPWindow::SetSize(float width, float height) {
    // Only positions change, with z reset to 0; texture coordinates and diffuse colour stay in
    // each vertex.
    quadRevision.Bump();
    const float xs[4] = {0.0f, width, width, 0.0f};
    const float ys[4] = {0.0f, 0.0f, height, height};
    for (int i = 0; i < 4; ++i) {
        vertices[i].Position = D3DXVECTOR3(xs[i], ys[i], 0.0f);
    }
}
