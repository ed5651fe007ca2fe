/*
 * Both matrices start as identity; SetViewMatrix copies the caller's 16 floats straight into View.
 */
#include "scene/CPBaseCamera.h"

#include <cstring>

CPBaseCamera::CPBaseCamera() {
    D3DXMatrixIdentity(&View);
    D3DXMatrixIdentity(&Projection);
}

void CPBaseCamera::SetViewMatrix(const float matrix[16]) {
    std::memcpy(View.m, matrix, sizeof(View.m));
}
