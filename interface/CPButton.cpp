/*
 * Keeps a button's three pictures as child windows it owns, and switches which one is drawn as the
 * pointer moves over the button, presses it and releases it. The mouse handlers call SetState,
 * which points picture at that state's window. Loading copies position, name and visibility from
 * the normal state. Hit testing uses the normal state's quad offset by the button's position.
 */
#include "interface/CPButton.h"

#include "core/CPLineReader.h"
#include "interface/CPInterface.h"

CPButton::CPButton(CPInterface* owner) : CPWindow(owner) {
    for (int i = 0; i < 3; ++i) {
        // The unique_ptrs own the three windows, while states holds counted handles to them for
        // drawing and sizing.
        ownStates[i] = std::make_unique<CPWindow>(owner);
        states[i] = ownStates[i].get();
    }
    // A new button draws its normal picture.
    picture = states[0].Get();
}

CPButton::~CPButton() {
    // ownStates is declared after states, so it is destroyed first; clearing the handles here
    // drops them while the windows they point at still exist.
    for (CPtr<CPWindow>& state : states) {
        state = nullptr;
    }
}

void CPButton::SetEnabled(bool enabled) {
    SetState(0);
    if (Owner != nullptr) {
        Owner->UpdateBuffers();
    }
    Enabled = enabled;
}

bool CPButton::HitTest(float x, float y) {
    const CPVertex* normal = states[0]->Corners();
    const float left = X + normal[0].Position.x;
    const float right = X + normal[1].Position.x;
    const float top = Y + normal[0].Position.y;
    const float bottom = Y + normal[2].Position.y;
    // A quad with no width or height is never hit. For example, X = 100 with corners at x 0 and 50
    // spans 100 to 150, and both edges count as hits.
    if (!(right > left) || !(bottom > top)) {
        return false;
    }
    return left <= x && x <= right && top <= y && y <= bottom;
}

bool CPButton::Load(CPLineReader& reader, float textureWidth, float textureHeight) {
    InterfaceWindowLine lines[3];
    for (InterfaceWindowLine& line : lines) {
        std::string text;
        // Once the reader runs out, the line is parsed from empty text, so LoadStates always gets
        // three lines.
        if (!reader.NextLine(text)) {
            text.clear();
        }
        line = ParseWindowLine(text);
    }
    return LoadStates(lines, textureWidth, textureHeight);
}

bool CPButton::LoadStates(const InterfaceWindowLine (&lines)[3], float textureWidth, float textureHeight) {
    SetState(0);
    for (int i = 0; i < 3; ++i) {
        states[i]->Visible = true;
        states[i]->Enabled = true;
        states[i]->LoadLine(lines[i], textureWidth, textureHeight);
    }
    SetVisible(states[0]->Visible);
    Name = states[0]->Name;
    X = states[0]->X;
    Y = states[0]->Y;
    return true;
}

void CPButton::SetState(int32_t newState) {
    state = newState;
    // The state is kept as given, but one out of range draws the normal picture: after
    // SetState(5), GetState() returns 5 and picture is state 0's window.
    picture = states[newState >= 0 && newState < 3 ? newState : 0].Get();
}

void CPButton::SetVisible(bool visible) {
    SetState(0);
    Visible = visible;
}

bool CPButton::OnMouseOver(float, float) {
    SetState(1);
    SendInterfaceCommand("mouse_button_over", Name);
    return true;
}

bool CPButton::OnMouseOut(float, float) {
    SetState(0);
    SendInterfaceCommand("mouse_button_out", Name);
    return true;
}

bool CPButton::OnMouseDown(int button, float, float) {
    // Only button 0 presses the button; for any other button the event is left unhandled (false).
    if (button != 0) {
        return false;
    }
    SetState(2);
    return true;
}

bool CPButton::OnMouseUp(int button, float x, float y) {
    if (button != 0) {
        return false;
    }
    // A release away from the button returns it to normal without sending the command.
    if (HitTest(x, y)) {
        SetState(1);
        SendOwnerCommand(Owner, "button", Name);
    } else {
        SetState(0);
    }
    return true;
}

void CPButton::SetSize(float width, float height) {
    CPWindow::SetSize(width, height);
    for (const CPtr<CPWindow>& state : states) {
        if (state) {
            state->SetSize(width, height);
        }
    }
}
