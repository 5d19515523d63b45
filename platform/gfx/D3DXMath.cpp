#include "platform/gfx/D3DX9.h"

#include <cmath>

namespace {

D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
D3DXVECTOR3 Normalize(const D3DXVECTOR3& v)
{
    const float length = std::sqrt(Dot(v, v));
    return length > 0 ? D3DXVECTOR3{v.x / length, v.y / length, v.z / length} : D3DXVECTOR3{0, 0, 0};
}

// The view matrix of the axes (rows of the rotation as columns) and the eye.
D3DXMATRIX* View(D3DXMATRIX* out, const D3DXVECTOR3& eye, const D3DXVECTOR3& zAxis, const D3DXVECTOR3& up)
{
    const D3DXVECTOR3 xAxis = Normalize(Cross(up, zAxis));
    const D3DXVECTOR3 yAxis = Cross(zAxis, xAxis);
    const D3DXVECTOR3* axes[3] = {&xAxis, &yAxis, &zAxis};
    D3DXMATRIX m;
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = axes[c]->x;
        m.m[1][c] = axes[c]->y;
        m.m[2][c] = axes[c]->z;
        m.m[3][c] = -Dot(*axes[c], eye);
    }
    m.m[3][3] = 1;
    *out = m;
    return out;
}

D3DXMATRIX* Perspective(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar, float hand)
{
    const float yScale = 1.0f / std::tan(fovY / 2);
    D3DXMATRIX m;
    m.m[0][0] = yScale / aspect;
    m.m[1][1] = yScale;
    m.m[2][2] = hand * zFar / (zFar - zNear);
    m.m[2][3] = hand;
    m.m[3][2] = -zNear * zFar / (zFar - zNear);
    *out = m;
    return out;
}

D3DXMATRIX Translation(const D3DXVECTOR3& v)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, v.x, v.y, v.z);
    return m;
}

D3DXMATRIX Rotation(const D3DXQUATERNION& q)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    return m;
}

D3DXMATRIX Product(std::initializer_list<D3DXMATRIX> factors)
{
    D3DXMATRIX r;
    D3DXMatrixIdentity(&r);
    for (const D3DXMATRIX& f : factors)
        D3DXMatrixMultiply(&r, &r, &f);
    return r;
}

} // namespace

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = D3DXMATRIX{};
    for (int i = 0; i < 4; ++i)
        out->m[i][i] = 1;
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m1->m[i][0] * m2->m[0][j] + m1->m[i][1] * m2->m[1][j] + m1->m[i][2] * m2->m[2][j] +
                        m1->m[i][3] * m2->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    return View(out, *eye, Normalize(Sub(*at, *eye)), *up);
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    return View(out, *eye, Normalize(Sub(*eye, *at)), *up);
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    return Perspective(out, fovY, aspect, zNear, zFar, 1);
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    // Right-handed: the view looks down -z, so z and w change sign.
    Perspective(out, fovY, aspect, zNear, zFar, -1);
    out->m[3][2] = zNear * zFar / (zNear - zFar);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle)
{
    D3DXMatrixIdentity(out);
    const float c = std::cos(angle), s = std::sin(angle);
    out->m[1][1] = c, out->m[1][2] = s, out->m[2][1] = -s, out->m[2][2] = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle)
{
    D3DXMatrixIdentity(out);
    const float c = std::cos(angle), s = std::sin(angle);
    out->m[0][0] = c, out->m[0][2] = -s, out->m[2][0] = s, out->m[2][2] = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle)
{
    D3DXMatrixIdentity(out);
    const float c = std::cos(angle), s = std::sin(angle);
    out->m[0][0] = c, out->m[0][1] = s, out->m[1][0] = -s, out->m[1][1] = c;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz)
{
    D3DXMatrixIdentity(out);
    out->m[0][0] = sx, out->m[1][1] = sy, out->m[2][2] = sz;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    D3DXMatrixIdentity(out);
    out->m[3][0] = x, out->m[3][1] = y, out->m[3][2] = z;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    D3DXMatrixIdentity(out);
    out->m[0][0] = 1 - 2 * (y * y + z * z);
    out->m[0][1] = 2 * (x * y + z * w);
    out->m[0][2] = 2 * (x * z - y * w);
    out->m[1][0] = 2 * (x * y - z * w);
    out->m[1][1] = 1 - 2 * (x * x + z * z);
    out->m[1][2] = 2 * (y * z + x * w);
    out->m[2][0] = 2 * (x * z + y * w);
    out->m[2][1] = 2 * (y * z - x * w);
    out->m[2][2] = 1 - 2 * (x * x + y * y);
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* matrix)
{
    const auto& m = matrix->m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    D3DXQUATERNION q;
    if (trace > 0) {
        const float s = 2 * std::sqrt(trace + 1);
        q = {(m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s, s / 4};
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        const float s = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
        q = {s / 4, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] - m[2][1]) / s};
    } else if (m[1][1] >= m[2][2]) {
        const float s = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
        q = {(m[0][1] + m[1][0]) / s, s / 4, (m[1][2] + m[2][1]) / s, (m[2][0] - m[0][2]) / s};
    } else {
        const float s = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
        q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4, (m[0][1] - m[1][0]) / s};
    }
    *out = q;
    return out;
}

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation)
{
    const D3DXVECTOR3 zero{0, 0, 0};
    const D3DXVECTOR3 sc = scalingCenter ? *scalingCenter : zero;
    const D3DXVECTOR3 rc = rotationCenter ? *rotationCenter : zero;
    const D3DXQUATERNION sr = scalingRotation ? *scalingRotation : D3DXQUATERNION{};
    const D3DXQUATERNION srInverse{-sr.x, -sr.y, -sr.z, sr.w};
    D3DXMATRIX s;
    D3DXMatrixScaling(&s, scaling ? scaling->x : 1, scaling ? scaling->y : 1, scaling ? scaling->z : 1);
    *out = Product({Translation({-sc.x, -sc.y, -sc.z}), Rotation(srInverse), s, Rotation(sr), Translation(sc),
                    Translation({-rc.x, -rc.y, -rc.z}), Rotation(rotation ? *rotation : D3DXQUATERNION{}),
                    Translation(rc), Translation(translation ? *translation : zero)});
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* matrix)
{
    const auto& m = matrix->m;
    const float x = v->x, y = v->y, z = v->z;
    const float w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
    const float k = w != 0 ? 1 / w : 0;
    *out = D3DXVECTOR3{(x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0]) * k,
                       (x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1]) * k,
                       (x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]) * k};
    return out;
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world)
{
    D3DXMATRIX all;
    D3DXMatrixIdentity(&all);
    for (const D3DXMATRIX* m : {world, view, projection})
        if (m)
            D3DXMatrixMultiply(&all, &all, m);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, v, &all);
    if (viewport) {
        p.x = viewport->X + (1 + p.x) * viewport->Width / 2;
        p.y = viewport->Y + (1 - p.y) * viewport->Height / 2;
        p.z = viewport->MinZ + p.z * (viewport->MaxZ - viewport->MinZ);
    }
    *out = p;
    return out;
}
