#include "platform/gfx/D3DX9.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The matrix with only the listed entries set apart from zero.
D3DXMATRIX With(std::initializer_list<std::tuple<int, int, float>> entries)
{
    D3DXMATRIX m;
    for (const auto& [r, c, v] : entries)
        m.m[r][c] = v;
    return m;
}

void ExpectMatrix(const D3DXMATRIX& actual, const D3DXMATRIX& expected, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << what << " [" << r << "][" << c << "]";
}

void ExpectVector(const D3DXVECTOR3& actual, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(actual.x, x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, z, 1e-4f) << what;
}

} // namespace

// Results worked out by hand from the published formulas (row vectors, depth 0..1).
TEST(D3DXMath, MatricesFromThePublishedFormulas)
{
    const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX m;
    ExpectMatrix(*D3DXMatrixLookAtLH(&m, &eye, &at, &up), With({{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 2, 5}, {3, 3, 1}}),
                 "look-at LH");
    ExpectMatrix(*D3DXMatrixLookAtRH(&m, &eye, &at, &up),
                 With({{0, 0, -1}, {1, 1, 1}, {2, 2, -1}, {3, 2, -5}, {3, 3, 1}}), "look-at RH");
    ExpectMatrix(*D3DXMatrixPerspectiveFovLH(&m, kPi / 2, 2, 1, 101),
                 With({{0, 0, 0.5f}, {1, 1, 1}, {2, 2, 1.01f}, {2, 3, 1}, {3, 2, -1.01f}}), "perspective LH");
    ExpectMatrix(*D3DXMatrixPerspectiveFovRH(&m, kPi / 2, 2, 1, 101),
                 With({{0, 0, 0.5f}, {1, 1, 1}, {2, 2, -1.01f}, {2, 3, -1}, {3, 2, -1.01f}}), "perspective RH");
    ExpectMatrix(*D3DXMatrixScaling(&m, 2, 3, 4), With({{0, 0, 2}, {1, 1, 3}, {2, 2, 4}, {3, 3, 1}}), "scaling");
    ExpectMatrix(*D3DXMatrixTranslation(&m, 5, 6, 7),
                 With({{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 0, 5}, {3, 1, 6}, {3, 2, 7}, {3, 3, 1}}), "translation");

    // Rotations turn the axes the left-handed way; multiplying applies the left factor first.
    struct Turn {
        D3DXMATRIX* (*rotation)(D3DXMATRIX*, float);
        D3DXVECTOR3 from;
        float x, y, z;
    } turns[] = {{D3DXMatrixRotationX, {0, 1, 0}, 0, 0, 1},
                 {D3DXMatrixRotationY, {0, 0, 1}, 1, 0, 0},
                 {D3DXMatrixRotationZ, {1, 0, 0}, 0, 1, 0}};
    for (const Turn& t : turns) {
        D3DXVECTOR3 v;
        t.rotation(&m, kPi / 2);
        ExpectVector(*D3DXVec3TransformCoord(&v, &t.from, &m), t.x, t.y, t.z, "rotation");
    }
    D3DXMATRIX x, z;
    D3DXMatrixRotationX(&x, kPi / 2);
    D3DXMatrixRotationZ(&z, kPi / 2);
    D3DXMatrixMultiply(&m, &z, &x); // (1,0,0) → Z → (0,1,0) → X → (0,0,1)
    D3DXVECTOR3 v;
    const D3DXVECTOR3 xAxis(1, 0, 0);
    ExpectVector(*D3DXVec3TransformCoord(&v, &xAxis, &m), 0, 0, 1, "multiply order");
    D3DXMatrixMultiply(&m, &m, &m); // in place
    ExpectVector(*D3DXVec3TransformCoord(&v, &xAxis, &m), 0, -1, 0, "multiply in place");
}

TEST(D3DXMath, QuaternionsAndTransformation)
{
    D3DXMATRIX m;
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, D3DXMatrixRotationZ(&m, kPi / 2));
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(q.x, 0, 1e-6f);
    EXPECT_NEAR(q.y, 0, 1e-6f);
    EXPECT_NEAR(q.z, h, 1e-6f);
    EXPECT_NEAR(q.w, h, 1e-6f);
    // Half a turn (trace -1) goes through the largest diagonal entry.
    D3DXQuaternionRotationMatrix(&q, D3DXMatrixRotationX(&m, kPi));
    EXPECT_NEAR(std::abs(q.x), 1, 1e-6f);
    EXPECT_NEAR(q.w, 0, 1e-6f);
    D3DXMATRIX back;
    D3DXMatrixRotationQuaternion(&back, &q);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(back.m[r][c], m.m[r][c], 1e-5f);

    // Scale, then rotate, then move: (1,0,0) → (2,0,0) → (0,2,0) → (1,4,3).
    D3DXQuaternionRotationMatrix(&q, D3DXMatrixRotationZ(&m, kPi / 2));
    const D3DXVECTOR3 scaling(2, 2, 2), move(1, 2, 3), point(1, 0, 0);
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scaling, nullptr, &q, &move);
    D3DXVECTOR3 v;
    ExpectVector(*D3DXVec3TransformCoord(&v, &point, &m), 1, 4, 3, "transformation");
    // About a rotation centre (1,0,0): the point there stays put before the move.
    const D3DXVECTOR3 centre(1, 0, 0), none(0, 0, 0);
    D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, &centre, &q, &none);
    ExpectVector(*D3DXVec3TransformCoord(&v, &point, &m), 1, 0, 0, "rotation centre");
}

TEST(D3DXMath, ProjectsOntoTheViewport)
{
    const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, kPi / 2, 640.0f / 480, 1, 101);
    const D3DVIEWPORT9 viewport{0, 0, 640, 480, 0, 1};
    D3DXVECTOR3 v;
    const D3DXVECTOR3 origin(0, 0, 0), right(1, 0, 0), upPoint(0, 1, 0);
    // Depth: (5 × 1.01 − 1.01) / 5.
    ExpectVector(*D3DXVec3Project(&v, &origin, &viewport, &projection, &view, nullptr), 320, 240, 0.808f, "centre");
    ExpectVector(*D3DXVec3Project(&v, &right, &viewport, &projection, &view, nullptr), 368, 240, 0.808f, "right");
    ExpectVector(*D3DXVec3Project(&v, &upPoint, &viewport, &projection, &view, nullptr), 320, 192, 0.808f, "up");
}
