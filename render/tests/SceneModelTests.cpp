// The scene model: the compiled-in resource inflated by zlib-flate and read by a python struct reader
// is what the loader holds; loading adds the frame quads, the preview's name and place, the z scale
// and the fixed camera and light values; short or inconsistent data fails with its log line.
#include "render/SceneModel.h"

#include "platform/gfx/D3DX9.h"
#include "render/C3DRenderEngine.h"
#include "render/C3DVideoObject.h"

#include "runtime/tests/LogTestSupport.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <cstring>
#include <sstream>

namespace scene_model_tests {

using namespace RenderEngine;
using testsupport::RunTool;

namespace {

// Prints, for the inflated model on its input, the three counts and per node its name, vertex fields
// and the opacity and z scale of each layout.
const char* kOracle = R"(
import struct, sys
d = sys.stdin.buffer.read()
m, = struct.unpack_from('<I', d, 0); p = 4 + 132 * m
names = [d[4 + 132 * i:4 + 132 * i + 64].split(b'\0')[0].decode() for i in range(m)]
k, = struct.unpack_from('<I', d, p); p += 4
nodes = []
for i in range(k):
    r = d[p:p + 488]; p += 488
    first, last, quad = struct.unpack_from('<3i', r, 140)
    t = [struct.unpack_from('<12f', r, 152 + 48 * l) for l in range(7)]
    nodes.append((r[:64].split(b'\0')[0].decode(), first, last, quad, [x[9] for x in t], [x[8] for x in t]))
b, = struct.unpack_from('<I', d, p); p += 4
assert p + b == len(d)
print(m, k, b, ' '.join(names))
for n, f, l, q, op, sz in nodes:
    print(n, f, l, q, ' '.join('%g' % o for o in op), ' '.join('%g' % s for s in sz))
)";

std::string ResourceBytes()
{
    LoadCompressedResource(10010); // registers the compiled-in model
    QFile file(QStringLiteral(":/rcdata/10010"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string Inflated()
{
    auto r = RunTool({"zlib-flate", "-uncompress"}, ResourceBytes());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

ComPtr<SYSUtils::IStreamSeq> Compressed(const std::string& inflated)
{
    auto r = RunTool({"zlib-flate", "-compress"}, inflated);
    EXPECT_EQ(r.status, 0) << r.err;
    return OpenCompressedBytes(std::vector<BYTE>(r.out.begin(), r.out.end()));
}

void PutInt(std::string& data, size_t offset, int32_t value) { std::memcpy(data.data() + offset, &value, 4); }

constexpr size_t kNodes = 4 + 6 * 132 + 4; // where the first node record starts
constexpr size_t kVertexBytes = kNodes + 10 * 488;

class SceneModel : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        LogInit();
        ASSERT_TRUE(IsLogActive());
        // One line of another source, so that a log without the loader's lines can be read back.
        LogWrite(LOG_SITE_NAMED("vren", u"test", LOG_INFO), u"start");
    }
    std::vector<std::u16string> Logged() { return LoggedBy(u"C3DRenderModel"); }
    CObjPtr<C3DRenderModel> model{new C3DRenderModel};
};

TEST_F(SceneModel, LoaderHoldsWhatThePythonReaderFindsInTheZlibFlateOutput)
{
    const std::string raw = Inflated();
    ASSERT_EQ(raw.size(), 75908u);
    auto oracle = RunTool({"/usr/bin/python3", "-c", kOracle}, raw);
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::istringstream lines(oracle.out);
    int m = 0, k = 0, b = 0;
    lines >> m >> k >> b;
    EXPECT_EQ(m, 6);
    EXPECT_EQ(k, 10);
    EXPECT_EQ(b, 70224);
    std::vector<std::string> materials(6);
    for (auto& name : materials)
        lines >> name;
    EXPECT_NE(std::find(materials.begin(), materials.end(), "default"), materials.end());

    ASSERT_TRUE(model->LoadModel(10010));
    EXPECT_EQ(model->m_materials.GetCount(), 6u);
    EXPECT_EQ(model->m_objects.GetCount(), 10u);
    EXPECT_EQ(model->m_vertexCount, 1620);
    EXPECT_FALSE(model->FindObject(u"PREVIEW"));
    EXPECT_FALSE(model->FindObject(u"VIDEO6"));

    const char* order[] = {"camera1", "camera1_aim", "PREVIEW", "VIDEO1", "VIDEO2", "VIDEO3", "VIDEO4", "VIDEO5",
                           "TABLE", "ROOF"};
    for (int i = 0; i < 10; ++i) {
        std::string name;
        int first = 0, last = 0, quad = 0;
        float opacity[7], sz[7];
        lines >> name >> first >> last >> quad;
        for (float& o : opacity)
            lines >> o;
        for (float& s : sz)
            lines >> s;
        ASSERT_EQ(name, order[i]);
        SCOPED_TRACE(name);
        const std::string loaded = name == "PREVIEW" ? "VIDEO0" : name;
        CObjPtr<C3DObj> node = model->FindObject(std::u16string(loaded.begin(), loaded.end()));
        ASSERT_TRUE(node);
        if (loaded.rfind("VIDEO", 0) == 0) {
            const int video = loaded[5] - '0';
            EXPECT_EQ(node->m_statusVertex, quad);
            EXPECT_EQ(node->m_status2Vertex, quad + 3);
            EXPECT_EQ(node->m_frameVertex, 1596 + 4 * video);
            for (int l = 0; l < 7; ++l)
                EXPECT_EQ(opacity[l], video == 0 || video < l ? 1.0f : 0.0f) << "layout " << l;
        } else {
            EXPECT_EQ(node->m_statusVertex, first);
            EXPECT_EQ(node->m_status2Vertex, last);
            EXPECT_EQ(node->m_frameVertex, -1);
        }
        ASSERT_EQ(node->m_placements.size(), 7u);
        for (int l = 0; l < 7; ++l)
            EXPECT_FLOAT_EQ(node->m_placements[l].sz, sz[l] * 0.873367f);
    }
}

TEST_F(SceneModel, BuiltInModelGetsFrameQuadsSwappedPreviewAndFixedValues)
{
    ASSERT_TRUE(model->LoadModel(10010));
    struct Want {
        const char16_t* name;
        int first, last, frame;
    };
    for (const Want& w : {Want{u"VIDEO0", 1572, 1575, 1596}, Want{u"VIDEO5", 1592, 1595, 1616},
                          Want{u"TABLE", 36, 803, -1}, Want{u"ROOF", 804, 1571, -1}}) {
        CObjPtr<C3DObj> node = model->FindObject(w.name);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->m_statusVertex, w.first);
        EXPECT_EQ(node->m_status2Vertex, w.last);
        EXPECT_EQ(node->m_frameVertex, w.frame);
    }
    // The file's z scale of 1.0 in every placement.
    EXPECT_FLOAT_EQ(model->FindObject(u"TABLE")->m_placements[3].sz, 0.873367f);
    CObjPtr<C3DObj> camera = model->FindObject(u"camera1");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->m_material.Get(), model->m_materials.Lookup(u"default").Get());
    EXPECT_EQ(model->FindObject(u"TABLE")->m_material.Get(), model->m_materials.Lookup(u"table").Get());

    // Layout 6 of the file: VIDEO0 in the lower row's middle, VIDEO4 left, VIDEO5 right.
    const std::string raw = Inflated();
    auto filePlacement = [&](int node, int layout) {
        float v[12];
        std::memcpy(v, raw.data() + kNodes + node * 488 + 152 + layout * 48, sizeof v);
        return std::vector<float>(v, v + 12);
    };
    auto loaded = [&](const char16_t* name) {
        const TileTransform& t = model->FindObject(name)->m_placements[6];
        return std::vector<float>{t.x, t.y, t.z, t.rx, t.ry, t.rz, t.sx, t.sy, t.sz / 0.873367f, t.opacity, t.extra1, t.extra2};
    };
    auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs(a[i] - b[i]) > 1e-5f)
                return false;
        return true;
    };
    EXPECT_TRUE(near(loaded(u"VIDEO0"), filePlacement(7, 6))) << "the file's VIDEO5";
    EXPECT_TRUE(near(loaded(u"VIDEO5"), filePlacement(6, 6))) << "the file's VIDEO4";
    EXPECT_TRUE(near(loaded(u"VIDEO4"), filePlacement(2, 6))) << "the file's PREVIEW";
    EXPECT_TRUE(near(loaded(u"VIDEO1"), filePlacement(3, 6)));
    EXPECT_GT(model->FindObject(u"VIDEO0")->m_placements[6].x, model->FindObject(u"VIDEO4")->m_placements[6].x)
        << "the preview is right of the lower row's middle";

    // Frame quads: the status vertex's values at the inset corners.
    const float w = 18.2f - (18.6f / 292.0f) * 2.0f * 2.5f, h = 18.6f - (18.2f / 356.0f) * 2.0f * 2.5f;
    EXPECT_NEAR(w, 17.882f, 1e-3);
    EXPECT_NEAR(h, 18.344f, 1e-3);
    const SceneVertex* v = model->m_vertices.get();
    for (int i = 0; i < 6; ++i) {
        const SceneVertex& status = v[1572 + 4 * i];
        const float xs[4] = {-w / 2, -w / 2, w / 2, w / 2}, zs[4] = {-h / 2, h / 2, h / 2, -h / 2};
        for (int c = 0; c < 4; ++c) {
            const SceneVertex& f = v[1596 + 4 * i + c];
            EXPECT_EQ(f.x, xs[c]);
            EXPECT_EQ(f.y, 0.0f);
            EXPECT_EQ(f.z, zs[c]);
            EXPECT_EQ(f.diffuse, 0x7FFFFFFFu);
            EXPECT_EQ(std::memcmp(&f.nx, &status.nx, 32), 0)
                << "normal, colour and texture coordinates of the status vertex";
        }
    }
    EXPECT_FALSE(model->m_leftHanded);
    EXPECT_TRUE(model->m_zUp);
    EXPECT_EQ(model->m_nearPlane, 1.0f);
    EXPECT_EQ(model->m_farPlane, 1200.0f);
    EXPECT_EQ(model->m_fieldOfView, 15.0f);
    EXPECT_EQ(model->m_sceneAspect[4], 3.42f);
    EXPECT_EQ(model->m_sceneHeight[1], 1.4375f);
    EXPECT_EQ(model->m_light.Type, D3DLIGHT_SPOT);
    EXPECT_EQ(model->m_light.Position.y, 65.0f);
    EXPECT_EQ(model->m_light.Phi, 2.6179938f);
    EXPECT_TRUE(Logged().empty());

    model->Unload();
    EXPECT_EQ(model->m_objects.GetCount(), 0u);
    EXPECT_EQ(model->m_materials.GetCount(), 0u);
    EXPECT_FALSE(model->m_vertices);
}

struct ScreenRect {
    float left, top, right, bottom;
    float Height() const { return bottom - top; }
    bool Overlaps(const ScreenRect& o) const
    {
        return std::min(right, o.right) > std::max(left, o.left) && std::min(bottom, o.bottom) > std::max(top, o.top);
    }
};

TEST_F(SceneModel, RoomLayoutsKeepEveryShownScreenInViewAndApart)
{
    ASSERT_TRUE(model->LoadModel(10010));
    const SIZE windows[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}, {1600, 900}};
    // The room shows the own preview and up to three others; more are laid out flat.
    for (int layout = 0; layout <= 4; ++layout) {
        for (const SIZE& window : windows) {
            for (int band : {0, 106}) {
                const int W = window.cx, H = window.cy;
                SCOPED_TRACE("layout " + std::to_string(layout) + " in " + std::to_string(W) + " x " +
                             std::to_string(H) + ", band " + std::to_string(band));
                // The room's camera fit (no recording note, no zoomed tile).
                const CameraFit fit = FitCamera(model->m_sceneAspect[layout], model->m_sceneHeight[layout], W, H,
                                                static_cast<float>(band), false, false);
                ASSERT_TRUE(fit.fits);
                const TileTransform& eye = model->FindObject(u"camera1")->m_placements[layout];
                const TileTransform& aim = model->FindObject(u"camera1_aim")->m_placements[layout];
                const D3DXVECTOR3 from(eye.x, eye.y, eye.z), at(aim.x, aim.y, aim.z), up(0, 0, 1);
                D3DXMATRIX view, projection, scaling, shift;
                D3DXMatrixLookAtRH(&view, &from, &at, &up);
                D3DXMatrixPerspectiveFovRH(&projection, model->m_fieldOfView * 0.017453292f,
                                           static_cast<float>(W) / static_cast<float>(H), model->m_nearPlane,
                                           model->m_farPlane);
                D3DXMatrixScaling(&scaling, fit.zoom, fit.zoom, 1.0f);
                D3DXMatrixMultiply(&projection, &projection, &scaling);
                D3DXMatrixTranslation(&shift, 0, fit.inset / static_cast<float>(H), 0);
                D3DXMatrixMultiply(&projection, &projection, &shift);
                const D3DVIEWPORT9 viewport{0, 0, static_cast<DWORD>(W), static_cast<DWORD>(H), 0.0f, 1.0f};

                std::vector<std::pair<int, ScreenRect>> shown;
                for (int i = 0; i < 6; ++i) {
                    CObjPtr<C3DObj> node = model->FindObject(u"VIDEO" + std::u16string(1, char16_t(u'0' + i)));
                    ASSERT_TRUE(node);
                    const TileTransform& place = node->m_placements[layout];
                    if (place.opacity == 0)
                        continue;
                    const D3DXMATRIX world = WorldMatrix(place);
                    ScreenRect r{1e9f, 1e9f, -1e9f, -1e9f};
                    for (int c = 0; c < 4; ++c) {
                        const SceneVertex& v = model->m_vertices[static_cast<size_t>(node->m_statusVertex + c)];
                        const D3DXVECTOR3 corner(v.x, v.y, v.z);
                        D3DXVECTOR3 p;
                        D3DXVec3Project(&p, &corner, &viewport, &projection, &view, &world);
                        EXPECT_GT(p.z, 0.0f);
                        EXPECT_LT(p.z, 1.0f);
                        r = {std::min(r.left, p.x), std::min(r.top, p.y), std::max(r.right, p.x), std::max(r.bottom, p.y)};
                    }
                    EXPECT_GE(r.left, 0.0f) << "VIDEO" << i;
                    EXPECT_GE(r.top, 0.0f) << "VIDEO" << i;
                    EXPECT_LE(r.right, static_cast<float>(W)) << "VIDEO" << i;
                    EXPECT_LE(r.bottom, static_cast<float>(H - band)) << "VIDEO" << i << " over the band";
                    shown.emplace_back(i, r);
                }
                ASSERT_EQ(shown.size(), static_cast<size_t>(std::max(layout, 1)));
                float tallest = 0;
                for (size_t a = 0; a < shown.size(); ++a) {
                    tallest = std::max(tallest, shown[a].second.Height());
                    for (size_t b = a + 1; b < shown.size(); ++b)
                        EXPECT_FALSE(shown[a].second.Overlaps(shown[b].second))
                            << "VIDEO" << shown[a].first << " and VIDEO" << shown[b].first;
                    // Beside others, the own preview is the small one.
                    if (shown[a].first == 0 && shown.size() > 1) {
                        EXPECT_LT(shown[a].second.Height(), shown[1].second.Height() / 2);
                    }
                }
                EXPECT_GT(tallest, static_cast<float>(H) / 5) << "the screens fill a good part of the window";
            }
        }
    }
}

TEST_F(SceneModel, MissingResourceFailsWithoutALogLine)
{
    EXPECT_FALSE(model->LoadModel(10011));
    EXPECT_FALSE(LoadCompressedResource(10011));
    EXPECT_TRUE(Logged().empty());
}

TEST_F(SceneModel, ShortOrInconsistentDataFailsWithItsLogLine)
{
    const std::string raw = Inflated();
    ASSERT_EQ(raw.size(), 75908u);
    struct Case {
        const char* what;
        std::string data;
    };
    std::vector<Case> cases;
    for (size_t cut : {size_t(0), size_t(2), size_t(4 + 132 * 3 + 10), kNodes - 2, kNodes + 488 * 4 + 100,
                       kVertexBytes + 2, raw.size() - 44, raw.size() - 1})
        cases.push_back({"cut", raw.substr(0, cut)});
    auto patched = [&](size_t offset, int32_t value) {
        std::string d = raw;
        PutInt(d, offset, value);
        return d;
    };
    cases.push_back({"material count past the data", patched(0, 0x7FFFFFFF)});
    cases.push_back({"node count past the data", patched(kNodes - 4, 1000)});
    cases.push_back({"byte count not a multiple of 44", patched(kVertexBytes, 70224 - 4)});
    cases.push_back({"TABLE past the vertices", patched(kNodes + 8 * 488 + 144, 1596)});
    cases.push_back({"ROOF backwards", patched(kNodes + 9 * 488 + 144, 700)});
    cases.push_back({"screen quad ends past the vertices", patched(kNodes + 7 * 488 + 148, 1593)});
    cases.push_back({"screen quad missing", patched(kNodes + 2 * 488 + 148, -1)});
    cases.push_back({"negative first vertex", patched(kNodes + 8 * 488 + 140, -5)});

    int expectedLines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.data.size()));
        EXPECT_FALSE(model->LoadFromStream(Compressed(c.data).Get()));
        EXPECT_EQ(model->m_vertexCount, 0);
        EXPECT_FALSE(model->m_vertices);
        ++expectedLines;
    }
    // The resource itself cut short, and bytes that are no zlib data.
    const std::string z = ResourceBytes();
    for (const std::string& bytes : {z.substr(0, z.size() / 2), std::string(200, 'x')}) {
        EXPECT_FALSE(model->LoadFromStream(OpenCompressedBytes(std::vector<BYTE>(bytes.begin(), bytes.end())).Get()));
        ++expectedLines;
    }
    const auto lines = Logged();
    EXPECT_EQ(lines.size(), static_cast<size_t>(expectedLines));
    for (const auto& line : lines)
        EXPECT_EQ(line, u"C3DRenderModel::LoadModel unexpected error");

    // The untouched data still loads after the failures.
    EXPECT_TRUE(model->LoadFromStream(Compressed(raw).Get()));
    EXPECT_EQ(model->m_vertexCount, 1620);
}

} // namespace

} // namespace scene_model_tests
