// A window of an interface screen: one textured quad cut from the screen's texture, placed in
// screen pixels. Windows report the pointer to the scripts ("mouse_window_over",
// "mouse_window_out" to the category "interface", "window" with the name and the release
// point to the screen's owner task). The four mouse operations return whether the screen's
// mesh must be rebuilt. The quad is private: its setters count every edit (QuadRevision).
#pragma once

#include "Render/CPVertex.h"
#include "core/CPObject.h"
#include "core/Revision.h"
#include "interface/InterfaceFile.h"

#include <cstdint>
#include <string>

class CPInterface;
class CPLineReader;

// On a cache line of its own start, so what the screen's rebuild reads of it (its first 56
// bytes) lies on one line.
class alignas(64) CPWindow : public CPObject {
public:
    explicit CPWindow(CPInterface* owner) : Owner(owner) {}

    size_t GetObjectSize() const override { return sizeof(CPWindow); }
    std::string GetTypeName() const override { return "CPWindow"; }

    virtual void SetEnabled(bool enabled) { Enabled = enabled; }
    // Inside the quad at the window's position, edges included; a quad without width or
    // height is never hit.
    virtual bool HitTest(float x, float y);
    // Builds the window without a file line: as a line "name x,y,w,h,u,v,du,dv" would, and
    // visible. Always true.
    virtual bool Init(const std::string& name, float textureWidth, float textureHeight, float x, float y, float w,
                      float h, float u, float v, float du, float dv);
    // Reads the next line of the reader (an empty one past the end) and builds the window from
    // it on the configured screen. Always true.
    virtual bool Load(CPLineReader& reader, float textureWidth, float textureHeight);
    // The same from a parsed line.
    virtual bool LoadLine(const InterfaceWindowLine& line, float textureWidth, float textureHeight);
    virtual void SetVisible(bool visible) { Visible = visible; }
    // The quad's corners := (0,0), (w,0), (w,h), (0,h); texture coordinates, colours, position
    // and visibility stay.
    virtual void SetSize(float width, float height);
    virtual bool OnMouseOver(float x, float y);
    virtual bool OnMouseOut(float x, float y);
    virtual bool OnMouseDown(int button, float x, float y);
    virtual bool OnMouseUp(int button, float x, float y);

    // The window whose quad is drawn for this one: itself; a button's current state's picture.
    const CPWindow& Picture() const { return *picture; }
    // This window's own quad: four corners relative to X, Y and six indices into them.
    const CPVertex* Corners() const { return vertices; }
    const uint16_t* CornerIndices() const { return indices; }
    // Counts the edits of this window's own quad: every setter below, SetSize and the loaders
    // bump it, so a mesh made from the quad (CPInterface::UpdateBuffers) knows it is still the
    // quad's. Position and visibility are public and compared where they are read.
    uint64_t QuadRevision() const { return quadRevision.Value(); }
    uint32_t GetColor() const { return color; }

    // The quad relative to X, Y: corners (0,0), (w,0), (w,h), (0,h) with the texture
    // rectangle; zero normal, opaque white.
    void SetQuad(float w, float h, float l, float t, float r, float b);
    // Color and every corner's diffuse := color (ARGB; the lens flare's elements).
    void SetColor(uint32_t color);
    // The quad's corners and indices as given, every bit of them.
    void SetCorners(const CPVertex (&corners)[4]);
    void SetIndices(const uint16_t (&quadIndices)[6]);

    // What the screen's rebuild reads of every window (visibility, position, the picture and
    // its count of quad edits) comes first, on the line of the object's start, then the quad.
    CPInterface* Owner = nullptr;  // not counted
    bool Visible = true;
    bool Enabled = true;
    float X = 0.0f;
    float Y = 0.0f;

protected:
    const CPWindow* picture = this;  // Picture; a button moves it with its state

private:
    Revision quadRevision;
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    uint32_t color = 0xFFFFFFFFu;
    CPVertex vertices[4];

public:
    std::string Name;  // last: the rebuild never reads it
};

// Sends a command to the category "interface" / to the owner task of a screen, when there is
// a dispatcher.
void SendInterfaceCommand(const std::string& command, const std::string& text);
void SendOwnerCommand(const CPInterface* screen, const std::string& command, const std::string& text);
// value with two decimals in the C locale ("%.2f").
std::string FixedTwo(float value);
