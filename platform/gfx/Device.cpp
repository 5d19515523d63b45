#include "platform/gfx/Device.h"

#include "platform/gfx/ComObject.h"
#include "platform/gfx/GlContext.h"
#include "platform/gfx/ShaderCode.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/FrameSlot.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif

namespace gfx {

namespace {

// ---- Shared state of one device and its resources ------------------------------------------------

// The device's context and lock; textures, buffers and surfaces keep it alive so that they can free
// their GL objects whenever they go.
struct Core {
    GlContext gl;
    std::recursive_mutex lock;
};

// Holds the device lock with the context current for one call.
class Scope {
public:
    explicit Scope(Core& core) : m_lock(core.lock), m_ok(core.gl.MakeCurrent()) {}
    explicit operator bool() const { return m_ok; }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_ok;
};

struct Format {
    GLenum internal, format;
    UINT bytes;
    GLint swizzle[4];
};

const Format* Describe(D3DFORMAT format)
{
    // L8 reads as (L, L, L, 1) and A8L8 as (L, L, L, A), as Direct3D samples them.
    static const Format l8{GL_R8, GL_RED, 1, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    static const Format a8l8{GL_RG8, GL_RG, 2, {GL_RED, GL_RED, GL_RED, GL_GREEN}};
    static const Format argb{GL_RGBA8, GL_BGRA, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    static const Format xrgb{GL_RGBA8, GL_BGRA, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    switch (format) {
    case D3DFMT_L8:
        return &l8;
    case D3DFMT_A8L8:
        return &a8l8;
    case D3DFMT_A8R8G8B8:
        return &argb;
    case D3DFMT_X8R8G8B8:
        return &xrgb;
    default:
        return nullptr;
    }
}

// The rectangle (whole area for null) when it lies inside width × height and is not empty.
bool CheckRect(const RECT* rect, UINT width, UINT height, RECT& out)
{
    out = rect ? *rect : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    return out.left >= 0 && out.top >= 0 && out.left < out.right && out.top < out.bottom &&
           static_cast<UINT>(out.right) <= width && static_cast<UINT>(out.bottom) <= height;
}

// ---- Resources -----------------------------------------------------------------------------------

class CTexture final : public ComObject<IDirect3DTexture9> {
public:
    struct Level {
        UINT width, height, pitch;
        std::vector<uint8_t> bytes;
        bool locked = false;
        RECT lockedRect{};
    };

    CTexture(std::shared_ptr<Core> core, D3DFORMAT format, const Format& info, DWORD usage, D3DPOOL pool)
        : m_core(std::move(core)), m_format(format), m_info(info), m_usage(usage), m_pool(pool)
    {
    }

    bool Make(UINT width, UINT height, UINT levels)
    {
        for (UINT w = width, h = height; m_levels.size() < levels; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
            Level level{w, h, w * m_info.bytes, {}};
            level.bytes.assign(static_cast<size_t>(level.pitch) * h, 0);
            m_levels.push_back(std::move(level));
            if (w == 1 && h == 1)
                break;
        }
        glCreateTextures(GL_TEXTURE_2D, 1, &m_name);
        glTextureStorage2D(m_name, static_cast<GLsizei>(m_levels.size()), m_info.internal, static_cast<GLsizei>(width),
                           static_cast<GLsizei>(height));
        glTextureParameteriv(m_name, GL_TEXTURE_SWIZZLE_RGBA, m_info.swizzle);
        glTextureParameteri(m_name, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_levels.size()) - 1);
        if (glGetError() != GL_NO_ERROR)
            return false;
        for (UINT i = 0; i < m_levels.size(); ++i)
            Upload(i, RECT{0, 0, static_cast<LONG>(m_levels[i].width), static_cast<LONG>(m_levels[i].height)});
        return glGetError() == GL_NO_ERROR;
    }

    DWORD GetLevelCount() override { return static_cast<DWORD>(m_levels.size()); }

    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        if (!desc || level >= m_levels.size())
            return D3DERR_INVALIDCALL;
        *desc = D3DSURFACE_DESC{m_format, D3DRTYPE_SURFACE, m_usage, m_pool, D3DMULTISAMPLE_NONE, 0,
                                m_levels[level].width, m_levels[level].height};
        return S_OK;
    }

    HRESULT LockRect(UINT index, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override
    {
        if (!locked || index >= m_levels.size())
            return D3DERR_INVALIDCALL;
        std::lock_guard g(m_core->lock);
        Level& level = m_levels[index];
        RECT area;
        if (level.locked || !CheckRect(rect, level.width, level.height, area))
            return D3DERR_INVALIDCALL;
        level.locked = true;
        level.lockedRect = area;
        locked->Pitch = static_cast<INT>(level.pitch);
        locked->pBits = level.bytes.data() + static_cast<size_t>(area.top) * level.pitch + area.left * m_info.bytes;
        return S_OK;
    }

    HRESULT UnlockRect(UINT index) override
    {
        if (index >= m_levels.size())
            return D3DERR_INVALIDCALL;
        Scope scope(*m_core);
        Level& level = m_levels[index];
        if (!level.locked)
            return D3DERR_INVALIDCALL;
        level.locked = false;
        if (!scope)
            return D3DERR_DEVICELOST;
        Upload(index, level.lockedRect);
        return S_OK;
    }

    GLuint Name() const { return m_name; }

private:
    ~CTexture() override
    {
        Scope scope(*m_core);
        if (scope && m_name)
            glDeleteTextures(1, &m_name);
    }

    void Upload(UINT index, const RECT& r)
    {
        const Level& level = m_levels[index];
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(level.width));
        glTextureSubImage2D(m_name, static_cast<GLint>(index), r.left, r.top, r.right - r.left, r.bottom - r.top,
                            m_info.format, GL_UNSIGNED_BYTE,
                            level.bytes.data() + static_cast<size_t>(r.top) * level.pitch + r.left * m_info.bytes);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    std::shared_ptr<Core> m_core;
    D3DFORMAT m_format;
    Format m_info;
    DWORD m_usage;
    D3DPOOL m_pool;
    std::vector<Level> m_levels;
    GLuint m_name = 0;
};

class CVertexBuffer final : public ComObject<IDirect3DVertexBuffer9> {
public:
    CVertexBuffer(std::shared_ptr<Core> core, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : m_core(std::move(core)), m_bytes(length, 0), m_usage(usage), m_fvf(fvf), m_pool(pool)
    {
        glCreateBuffers(1, &m_name);
        glNamedBufferData(m_name, length, m_bytes.data(), GL_DYNAMIC_DRAW);
    }

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD) override
    {
        if (!data)
            return D3DERR_INVALIDCALL;
        *data = nullptr;
        const UINT length = static_cast<UINT>(m_bytes.size());
        if (size == 0 && offset <= length)
            size = length - offset;
        if (offset > length || size > length - offset)
            return D3DERR_INVALIDCALL; // never memory beyond the buffer
        std::lock_guard g(m_core->lock);
        m_dirtyBegin = std::min(m_dirtyBegin, offset);
        m_dirtyEnd = std::max(m_dirtyEnd, offset + size);
        ++m_locks;
        *data = m_bytes.data() + offset;
        return S_OK;
    }

    HRESULT Unlock() override
    {
        Scope scope(*m_core);
        if (m_locks == 0)
            return D3DERR_INVALIDCALL;
        if (--m_locks > 0)
            return S_OK;
        if (!scope)
            return D3DERR_DEVICELOST;
        if (m_dirtyEnd > m_dirtyBegin)
            glNamedBufferSubData(m_name, m_dirtyBegin, m_dirtyEnd - m_dirtyBegin, m_bytes.data() + m_dirtyBegin);
        m_dirtyBegin = UINT32_MAX;
        m_dirtyEnd = 0;
        return S_OK;
    }

    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = D3DVERTEXBUFFER_DESC{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool,
                                     static_cast<UINT>(m_bytes.size()), m_fvf};
        return S_OK;
    }

    GLuint Name() const { return m_name; }
    UINT Size() const { return static_cast<UINT>(m_bytes.size()); }

private:
    ~CVertexBuffer() override
    {
        Scope scope(*m_core);
        if (scope && m_name)
            glDeleteBuffers(1, &m_name);
    }

    std::shared_ptr<Core> m_core;
    std::vector<uint8_t> m_bytes;
    DWORD m_usage, m_fvf;
    D3DPOOL m_pool;
    GLuint m_name = 0;
    int m_locks = 0;
    UINT m_dirtyBegin = UINT32_MAX, m_dirtyEnd = 0;
};

class CPixelShader final : public ComObject<IDirect3DPixelShader9> {
public:
    explicit CPixelShader(std::string glsl) : m_glsl(std::move(glsl)) {}
    const std::string& Glsl() const { return m_glsl; }

private:
    std::string m_glsl;
};

class CDevice;

// The device's back buffer (kind render target) or a system-memory surface that render-target data
// is copied into.
class CSurface final : public ComObject<IDirect3DSurface9> {
public:
    // A render target: describes the device's current back buffer.
    CSurface(CDevice* device, IUnknown* owner) : m_device(device), m_owner(owner) { m_owner->AddRef(); }
    CSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool)
        : m_width(width), m_height(height), m_format(format), m_pool(pool),
          m_bytes(static_cast<size_t>(width) * height * 4, 0)
    {
    }

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override
    {
        RECT area;
        if (!locked || m_device || m_locked || !CheckRect(rect, m_width, m_height, area))
            return D3DERR_INVALIDCALL;
        m_locked = true;
        locked->Pitch = static_cast<INT>(m_width * 4);
        locked->pBits = m_bytes.data() + (static_cast<size_t>(area.top) * m_width + area.left) * 4;
        return S_OK;
    }
    HRESULT UnlockRect() override
    {
        if (!m_locked)
            return D3DERR_INVALIDCALL;
        m_locked = false;
        return S_OK;
    }

    CDevice* Device() const { return m_device; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    ~CSurface() override
    {
        if (m_owner)
            m_owner->Release();
    }

    CDevice* m_device = nullptr;
    IUnknown* m_owner = nullptr;
    UINT m_width = 0, m_height = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    D3DPOOL m_pool = D3DPOOL_SYSTEMMEM;
    std::vector<uint8_t> m_bytes;
    bool m_locked = false;
};

// ---- Matrices --------------------------------------------------------------------------------------

D3DMATRIX Identity()
{
    D3DMATRIX m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// ---- Generated programs ------------------------------------------------------------------------------

struct StageState {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, texCoordIndex;
};

// Everything a generated program depends on.
struct ProgramKey {
    bool pretransformed, normal, diffuse, lighting;
    DWORD texCoords;
    std::array<StageState, 2> stages;
    std::array<bool, 2> textured;
    bool alphaTest;
    DWORD alphaFunc;
    const CPixelShader* shader;

    std::string Text() const
    {
        std::string key;
        auto put = [&key](DWORD v) { key += std::to_string(v) + ','; };
        put(pretransformed), put(normal), put(diffuse), put(lighting), put(texCoords), put(alphaTest), put(alphaFunc);
        for (int s = 0; s < 2; ++s) {
            const StageState& st = stages[s];
            put(textured[s]), put(st.colorOp), put(st.colorArg1), put(st.colorArg2), put(st.alphaOp), put(st.alphaArg1),
                put(st.alphaArg2), put(st.texCoordIndex);
        }
        return key + (shader ? shader->Glsl() : std::string());
    }
};

std::string VertexSource(const ProgramKey& key)
{
    std::string s = R"(#version 450 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec2 aTex0;
layout(location = 4) in vec2 aTex1;
uniform mat4 uWorldViewProjection;
uniform mat4 uWorldView;
uniform vec4 uViewport;
uniform vec4 uMaterialDiffuse;
uniform vec4 uMaterialAmbient;
uniform vec4 uMaterialEmissive;
uniform vec4 uAmbient;
uniform int uLightType;
uniform vec4 uLightDiffuse;
uniform vec4 uLightAmbient;
uniform vec3 uLightPosition;
uniform vec3 uLightDirection;
uniform vec4 uLightAttenuation;
uniform vec3 uLightSpot;
uniform bool uDiffuseFromVertex;
uniform bool uAmbientFromVertex;
out vec4 vDiffuse;
out vec2 vTex0;
out vec2 vTex1;
void main()
{
)";
    if (key.pretransformed) {
        // Screen pixels with centres on integers: half a pixel over onto GL's centres.
        s += R"(    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
    vec2 ndc = vec2(2.0 * (aPosition.x + 0.5 - uViewport.x) / uViewport.z - 1.0,
                    1.0 - 2.0 * (aPosition.y + 0.5 - uViewport.y) / uViewport.w);
    gl_Position = vec4(ndc * w, aPosition.z * w, w);
)";
    } else {
        s += R"(    vec4 clip = uWorldViewProjection * vec4(aPosition.xyz, 1.0);
    clip.x += clip.w / uViewport.z;
    clip.y -= clip.w / uViewport.w;
    gl_Position = clip;
)";
    }
    s += key.diffuse ? "    vec4 color = aDiffuse;\n" : "    vec4 color = vec4(1.0);\n";
    if (key.lighting && !key.pretransformed) {
        // One light, diffuse and ambient terms, in view space.
        s += key.normal ? "    vec3 n = normalize(mat3(uWorldView) * aNormal);\n" : "    vec3 n = vec3(0.0);\n";
        s += R"(    vec3 p = (uWorldView * vec4(aPosition.xyz, 1.0)).xyz;
    vec4 md = uDiffuseFromVertex ? color : uMaterialDiffuse;
    vec4 ma = uAmbientFromVertex ? color : uMaterialAmbient;
    vec3 lit = uMaterialEmissive.rgb + uAmbient.rgb * ma.rgb;
    if (uLightType != 0) {
        vec3 l = -uLightDirection;
        float k = 1.0;
        if (uLightType != 3) {
            vec3 d = uLightPosition - p;
            float dist = length(d);
            l = d / max(dist, 1e-6);
            k = 1.0 / max(uLightAttenuation.x + uLightAttenuation.y * dist + uLightAttenuation.z * dist * dist, 1e-6);
            if (uLightAttenuation.w > 0.0 && dist > uLightAttenuation.w)
                k = 0.0;
            if (uLightType == 2) {
                float rho = dot(-l, normalize(uLightDirection));
                float cosTheta = cos(uLightSpot.x * 0.5), cosPhi = cos(uLightSpot.y * 0.5);
                if (rho <= cosPhi)
                    k = 0.0;
                else if (rho < cosTheta)
                    k *= pow(clamp((rho - cosPhi) / max(cosTheta - cosPhi, 1e-6), 0.0, 1.0), uLightSpot.z);
            }
        }
        lit += k * (uLightAmbient.rgb * ma.rgb + uLightDiffuse.rgb * md.rgb * max(dot(n, l), 0.0));
    }
    color = vec4(clamp(lit, 0.0, 1.0), md.a);
)";
    }
    s += "    vDiffuse = color;\n";
    s += key.texCoords >= 1 ? "    vTex0 = aTex0;\n" : "    vTex0 = vec2(0.0);\n";
    s += key.texCoords >= 2 ? "    vTex1 = aTex1;\n" : "    vTex1 = vec2(0.0);\n";
    return s + "}\n";
}

std::string Argument(DWORD arg, int stage)
{
    switch (arg & 0x0F) {
    case D3DTA_DIFFUSE:
        return "vDiffuse";
    case D3DTA_TEXTURE:
        return "t" + std::to_string(stage);
    case D3DTA_TFACTOR:
        return "uTextureFactor";
    default:
        return "current";
    }
}

// The expression one stage operation yields from its two arguments; `part` picks rgb or a.
std::string Operation(DWORD op, const std::string& a1, const std::string& a2, int stage, const char* part)
{
    const std::string x = a1 + "." + part, y = a2 + "." + part;
    switch (op) {
    case D3DTOP_SELECTARG1:
        return x;
    case D3DTOP_SELECTARG2:
        return y;
    case D3DTOP_MODULATE:
        return x + " * " + y;
    case D3DTOP_ADD:
        return "min(" + x + " + " + y + ", 1.0)";
    case D3DTOP_BLENDDIFFUSEALPHA:
        return "mix(" + y + ", " + x + ", vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
        return "mix(" + y + ", " + x + ", t" + std::to_string(stage) + ".a)";
    default:
        return std::string("current.") + part;
    }
}

// Whether an operation reads its stage's texture: through an argument it uses, or the texture's alpha.
bool ReadsTexture(DWORD op, DWORD arg1, DWORD arg2)
{
    return ((arg1 & 0x0F) == D3DTA_TEXTURE && op != D3DTOP_SELECTARG2) ||
           ((arg2 & 0x0F) == D3DTA_TEXTURE && op != D3DTOP_SELECTARG1) || op == D3DTOP_BLENDTEXTUREALPHA;
}

std::string FragmentSource(const ProgramKey& key)
{
    if (key.shader) {
        return "#version 450 core\nin vec4 vDiffuse;\nin vec2 vTex0;\nin vec2 vTex1;\nout vec4 fragColor;\n" +
               key.shader->Glsl();
    }
    std::string s = R"(#version 450 core
in vec4 vDiffuse;
in vec2 vTex0;
in vec2 vTex1;
out vec4 fragColor;
layout(binding = 0) uniform sampler2D uTexture0;
layout(binding = 1) uniform sampler2D uTexture1;
uniform vec4 uTextureFactor;
uniform float uAlphaRef;
void main()
{
    vec4 current = vDiffuse;
)";
    for (int stage = 0; stage < 2; ++stage) {
        const StageState& st = key.stages[stage];
        if (st.colorOp == D3DTOP_DISABLE)
            break;
        const std::string n = std::to_string(stage);
        const std::string coords = (st.texCoordIndex & 0xFFFF) == 1 ? "vTex1" : "vTex0";
        s += "    vec4 t" + n + " = " + (key.textured[stage] ? "texture(uTexture" + n + ", " + coords + ")" : "vec4(1.0)") +
             ";\n";
        // As Direct3D does, a stage without a texture whose operation reads the texture passes the
        // current colour (or alpha) on unchanged.
        const bool textured = key.textured[stage];
        const bool colorThrough = !textured && ReadsTexture(st.colorOp, st.colorArg1, st.colorArg2);
        const bool alphaThrough = st.alphaOp == D3DTOP_DISABLE ||
                                  (!textured && ReadsTexture(st.alphaOp, st.alphaArg1, st.alphaArg2));
        s += "    {\n        vec3 rgb = " +
             (colorThrough ? std::string("current.rgb")
                           : Operation(st.colorOp, Argument(st.colorArg1, stage), Argument(st.colorArg2, stage), stage,
                                       "rgb")) +
             ";\n";
        s += "        float a = " +
             (alphaThrough
                  ? std::string("current.a")
                  : Operation(st.alphaOp, Argument(st.alphaArg1, stage), Argument(st.alphaArg2, stage), stage, "a")) +
             ";\n        current = vec4(rgb, a);\n    }\n";
    }
    if (key.alphaTest) {
        static const char* const tests[] = {"false", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        const DWORD f = std::min<DWORD>(key.alphaFunc, D3DCMP_ALWAYS);
        if (f == D3DCMP_ALWAYS)
            ;
        else if (f <= D3DCMP_NEVER)
            s += "    discard;\n";
        else
            s += std::string("    if (!(current.a ") + tests[f] + " uAlphaRef))\n        discard;\n";
    }
    return s + "    fragColor = current;\n}\n";
}

GLuint CompileProgram(const std::string& vertex, const std::string& fragment)
{
    auto compile = [](GLenum type, const std::string& text) -> GLuint {
        const GLuint shader = glCreateShader(type);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    GLuint program = 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    if (vs)
        glDeleteShader(vs);
    if (fs)
        glDeleteShader(fs);
    return program;
}

GLenum BlendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return GL_ONE;
    }
}

// Vertices a draw of that many primitives reads; 0 for an unknown type or a count no buffer holds.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitiveCount)
{
    constexpr uint64_t kMostVertices = 1u << 24;
    const uint64_t primitives = primitiveCount;
    uint64_t count = 0;
    switch (type) {
    case D3DPT_POINTLIST:
        count = primitives;
        break;
    case D3DPT_LINELIST:
        count = primitives * 2;
        break;
    case D3DPT_LINESTRIP:
        count = primitives + 1;
        break;
    case D3DPT_TRIANGLELIST:
        count = primitives * 3;
        break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        count = primitives + 2;
        break;
    }
    return primitives == 0 || count > kMostVertices ? 0 : static_cast<UINT>(count);
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// Bytes of one vertex of the format; 0 for formats the face does not draw.
UINT VertexSize(DWORD fvf)
{
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position != D3DFVF_XYZ && position != D3DFVF_XYZRHW)
        return 0;
    const DWORD texCoords = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (texCoords > 2)
        return 0;
    return (position == D3DFVF_XYZ ? 12 : 16) + (fvf & D3DFVF_NORMAL ? 12 : 0) + (fvf & D3DFVF_DIFFUSE ? 4 : 0) +
           (fvf & D3DFVF_SPECULAR ? 4 : 0) + texCoords * 8;
}

// ---- The device ------------------------------------------------------------------------------------

class CDevice final : public ComObject<IDirect3DDevice9> {
public:
    CDevice(std::shared_ptr<Core> core, HWND focusWindow, const D3DCAPS9& caps)
        : m_core(std::move(core)), m_focusWindow(focusWindow), m_caps(caps)
    {
        m_renderStates.fill(0);
        const std::pair<D3DRENDERSTATETYPE, DWORD> defaults[] = {
            {D3DRS_ZWRITEENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO},
            {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
            {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}, {D3DRS_LIGHTING, 1}, {D3DRS_COLORVERTEX, 1},
            {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
            {D3DRS_MULTISAMPLEANTIALIAS, 1}};
        for (const auto& [state, value] : defaults)
            m_renderStates[state] = value;
        for (DWORD s = 0; s < m_stages.size(); ++s) {
            m_stages[s] = s == 0 ? StageState{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                                              D3DTA_TEXTURE, D3DTA_CURRENT, 0}
                                 : StageState{D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE,
                                              D3DTA_TEXTURE, D3DTA_CURRENT, s};
        }
        m_world = m_view = m_projection = Identity();
    }

    HRESULT Init(D3DPRESENT_PARAMETERS& parameters)
    {
        glCreateVertexArrays(1, &m_vertexArray);
        glCreateBuffers(1, &m_userVertices);
        glCreateSamplers(static_cast<GLsizei>(m_samplers.size()), m_samplers.data());
        for (GLuint sampler : m_samplers) {
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        m_samplerStates.fill({D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, 1});
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_DITHER);
        if (glGetError() != GL_NO_ERROR)
            return D3DERR_NOTAVAILABLE;
        return MakeBackBuffer(parameters);
    }

    // IDirect3DDevice9

    HRESULT TestCooperativeLevel() override { return testing::GetSeam().cooperativeLevel; }

    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override
    {
        if (!parameters)
            return D3DERR_INVALIDCALL;
        if (const HRESULT forced = testing::GetSeam().reset; forced < 0)
            return forced;
        Scope scope(*m_core);
        if (!scope)
            return D3DERR_DEVICELOST;
        const HRESULT hr = MakeBackBuffer(*parameters);
        if (hr >= 0 && testing::GetSeam().cooperativeLevel == D3DERR_DEVICENOTRESET)
            testing::GetSeam().cooperativeLevel = S_OK;
        return hr;
    }

    HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirty) override
    {
        if (source || destination || dirty)
            return D3DERR_INVALIDCALL;
        if (const HRESULT forced = testing::GetSeam().present; forced < 0)
            return forced;
        Scope scope(*m_core);
        if (!scope)
            return D3DERR_DEVICELOST;
        const HWND target = window ? window : m_parameters.hDeviceWindow;
        if (!target || !IsWindow(target))
            return S_OK;
        QImage frame(static_cast<int>(m_width), static_cast<int>(m_height), QImage::Format_RGB32);
        if (frame.isNull())
            return E_OUTOFMEMORY;
        ReadBackBuffer(frame.bits(), static_cast<UINT>(frame.bytesPerLine()));
        // The frame ends here: the context leaves this thread, so that the next frame may be drawn
        // on another one.
        m_core->gl.Release();
        win::ui::PresentFrame(target, frame);
        return S_OK;
    }

    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD) override
    {
        if (count && !rects)
            return D3DERR_INVALIDCALL;
        if (!(flags & D3DCLEAR_TARGET))
            return S_OK; // no depth or stencil buffer
        Scope scope(*m_core);
        if (!scope)
            return D3DERR_DEVICELOST;
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glEnable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                     m_opaqueTarget ? 1.0f : (color >> 24) / 255.0f);
        const LONG vx = static_cast<LONG>(m_viewport.X), vy = static_cast<LONG>(m_viewport.Y);
        const LONG vr = vx + static_cast<LONG>(m_viewport.Width), vb = vy + static_cast<LONG>(m_viewport.Height);
        auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
            x1 = std::max(x1, vx), y1 = std::max(y1, vy), x2 = std::min(x2, vr), y2 = std::min(y2, vb);
            if (x1 < x2 && y1 < y2) {
                glScissor(x1, y1, x2 - x1, y2 - y1);
                glClear(GL_COLOR_BUFFER_BIT);
            }
        };
        if (count == 0)
            clearRect(vx, vy, vr, vb);
        for (DWORD i = 0; i < count; ++i)
            clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
        glDisable(GL_SCISSOR_TEST);
        return S_OK;
    }

    HRESULT BeginScene() override
    {
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = true;
        return S_OK;
    }

    HRESULT EndScene() override
    {
        if (!m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = false;
        Scope scope(*m_core);
        if (scope)
            glFlush();
        return S_OK;
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        if (state >= m_renderStates.size())
            return D3DERR_INVALIDCALL;
        m_renderStates[state] = value;
        return S_OK;
    }

    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        if (!value || state >= m_renderStates.size())
            return D3DERR_INVALIDCALL;
        *value = m_renderStates[state];
        return S_OK;
    }

    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        if (sampler >= m_samplers.size())
            return D3DERR_INVALIDCALL;
        SamplerState& st = m_samplerStates[sampler];
        switch (type) {
        case D3DSAMP_ADDRESSU:
            st.addressU = value;
            break;
        case D3DSAMP_ADDRESSV:
            st.addressV = value;
            break;
        case D3DSAMP_MAGFILTER:
            st.mag = value;
            break;
        case D3DSAMP_MINFILTER:
            st.min = value;
            break;
        case D3DSAMP_MIPFILTER:
            st.mip = value;
            break;
        case D3DSAMP_MAXANISOTROPY:
            st.anisotropy = value;
            break;
        default:
            return S_OK;
        }
        Scope scope(*m_core);
        if (scope)
            ApplySampler(sampler);
        return S_OK;
    }

    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        if (stage >= 8)
            return D3DERR_INVALIDCALL;
        if (stage >= m_stages.size())
            return S_OK; // the engines use two stages; higher ones stay disabled
        StageState& st = m_stages[stage];
        switch (type) {
        case D3DTSS_COLOROP:
            st.colorOp = value;
            break;
        case D3DTSS_COLORARG1:
            st.colorArg1 = value;
            break;
        case D3DTSS_COLORARG2:
            st.colorArg2 = value;
            break;
        case D3DTSS_ALPHAOP:
            st.alphaOp = value;
            break;
        case D3DTSS_ALPHAARG1:
            st.alphaArg1 = value;
            break;
        case D3DTSS_ALPHAARG2:
            st.alphaArg2 = value;
            break;
        case D3DTSS_TEXCOORDINDEX:
            st.texCoordIndex = value;
            break;
        }
        return S_OK;
    }

    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) override
    {
        if (stage >= m_textures.size())
            return stage < 8 && !texture ? S_OK : D3DERR_INVALIDCALL;
        auto* ours = static_cast<CTexture*>(texture);
        if (ours)
            ours->AddRef();
        if (m_textures[stage])
            m_textures[stage]->Release();
        m_textures[stage] = ours;
        return S_OK;
    }

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override
    {
        D3DMATRIX* slot = Transform(type);
        if (!slot || !matrix)
            return D3DERR_INVALIDCALL;
        *slot = *matrix;
        return S_OK;
    }

    HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override
    {
        const D3DMATRIX* slot = Transform(type);
        if (!slot || !matrix)
            return D3DERR_INVALIDCALL;
        *matrix = *slot;
        return S_OK;
    }

    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override
    {
        if (!viewport || viewport->Width == 0 || viewport->Height == 0 || viewport->X >= m_width ||
            viewport->Y >= m_height || viewport->Width > m_width - viewport->X ||
            viewport->Height > m_height - viewport->Y)
            return D3DERR_INVALIDCALL;
        m_viewport = *viewport;
        return S_OK;
    }

    HRESULT GetViewport(D3DVIEWPORT9* viewport) override
    {
        if (!viewport)
            return D3DERR_INVALIDCALL;
        *viewport = m_viewport;
        return S_OK;
    }

    HRESULT SetMaterial(const D3DMATERIAL9* material) override
    {
        if (!material)
            return D3DERR_INVALIDCALL;
        m_material = *material;
        return S_OK;
    }

    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override
    {
        if (!light)
            return D3DERR_INVALIDCALL;
        if (index == 0)
            m_light = *light; // one light is all the engines use
        return S_OK;
    }

    HRESULT LightEnable(DWORD index, BOOL enable) override
    {
        if (index == 0)
            m_lightOn = enable != 0;
        return S_OK;
    }

    HRESULT SetFVF(DWORD fvf) override
    {
        if (!VertexSize(fvf))
            return D3DERR_INVALIDCALL;
        m_fvf = fvf;
        return S_OK;
    }

    HRESULT GetFVF(DWORD* fvf) override
    {
        if (!fvf)
            return D3DERR_INVALIDCALL;
        *fvf = m_fvf;
        return S_OK;
    }

    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override
    {
        if (stream != 0 || !buffer || !offset || !stride)
            return D3DERR_INVALIDCALL;
        if (m_stream)
            m_stream->AddRef();
        *buffer = m_stream;
        *offset = m_streamOffset;
        *stride = m_streamStride;
        return S_OK;
    }

    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override
    {
        if (stream != 0)
            return D3DERR_INVALIDCALL;
        auto* ours = static_cast<CVertexBuffer*>(buffer);
        if (ours)
            ours->AddRef();
        if (m_stream)
            m_stream->Release();
        m_stream = ours;
        m_streamOffset = offset;
        m_streamStride = stride;
        return S_OK;
    }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override
    {
        const UINT count = VertexCount(type, primitiveCount);
        if (!m_stream || !m_streamStride || !count || !m_inScene)
            return D3DERR_INVALIDCALL;
        const uint64_t end = m_streamOffset + (static_cast<uint64_t>(startVertex) + count) * m_streamStride;
        if (m_streamStride < VertexSize(m_fvf) || end > m_stream->Size())
            return D3DERR_INVALIDCALL;
        Scope scope(*m_core);
        if (!scope)
            return D3DERR_DEVICELOST;
        return Draw(type, m_stream->Name(), m_streamOffset, m_streamStride, startVertex, count);
    }

    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override
    {
        const UINT count = VertexCount(type, primitiveCount);
        if (!vertices || !count || stride < VertexSize(m_fvf) || !m_inScene)
            return D3DERR_INVALIDCALL;
        Scope scope(*m_core);
        if (!scope)
            return D3DERR_DEVICELOST;
        glNamedBufferData(m_userVertices, static_cast<GLsizeiptr>(count) * stride, vertices, GL_STREAM_DRAW);
        return Draw(type, m_userVertices, 0, stride, 0, count);
    }

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override
    {
        if (!texture)
            return D3DERR_INVALIDCALL;
        *texture = nullptr;
        const Format* info = Describe(format);
        if (!info || shared || width == 0 || height == 0 || width > m_caps.MaxTextureWidth ||
            height > m_caps.MaxTextureHeight)
            return D3DERR_INVALIDCALL;
        UINT most = 1;
        for (UINT w = width, h = height; w > 1 || h > 1; w /= 2, h /= 2)
            ++most;
        Scope scope(*m_core);
        if (!scope)
            return D3DERR_DEVICELOST;
        auto* made = new CTexture(m_core, format, *info, usage, pool);
        if (!made->Make(width, height, levels == 0 ? most : std::min(levels, most))) {
            made->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *texture = made;
        return S_OK;
    }

    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared) override
    {
        if (!buffer)
            return D3DERR_INVALIDCALL;
        *buffer = nullptr;
        if (length == 0 || shared || length > (1u << 28))
            return D3DERR_INVALIDCALL;
        Scope scope(*m_core);
        if (!scope)
            return D3DERR_DEVICELOST;
        *buffer = new CVertexBuffer(m_core, length, usage, fvf, pool);
        return S_OK;
    }

    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override
    {
        if (!shader)
            return D3DERR_INVALIDCALL;
        *shader = nullptr;
        if (const HRESULT forced = testing::GetSeam().createPixelShader; forced < 0)
            return forced;
        auto glsl = UnpackShaderCode(function);
        if (!glsl)
            return D3DERR_INVALIDCALL;
        *shader = new CPixelShader(std::move(*glsl));
        return S_OK;
    }

    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override
    {
        auto* ours = static_cast<CPixelShader*>(shader);
        if (ours)
            ours->AddRef();
        if (m_shader)
            m_shader->Release();
        m_shader = ours;
        return S_OK;
    }

    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override
    {
        if (!surface || index != 0)
            return D3DERR_INVALIDCALL;
        *surface = new CSurface(this, this);
        return S_OK;
    }

    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override
    {
        if (swapChain != 0 || index != 0)
            return D3DERR_INVALIDCALL;
        return GetRenderTarget(0, surface);
    }

    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override
    {
        if (!surface)
            return D3DERR_INVALIDCALL;
        *surface = nullptr;
        if (shared || width == 0 || height == 0 || width > m_caps.MaxTextureWidth ||
            height > m_caps.MaxTextureHeight || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8) ||
            (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH))
            return D3DERR_INVALIDCALL;
        *surface = new CSurface(width, height, format, pool);
        return S_OK;
    }

    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override
    {
        auto* source = dynamic_cast<CSurface*>(renderTarget);
        auto* target = dynamic_cast<CSurface*>(destination);
        if (!source || !target || source->Device() != this || target->Device())
            return D3DERR_INVALIDCALL;
        D3DSURFACE_DESC from, to;
        source->GetDesc(&from);
        target->GetDesc(&to);
        if (from.Width != to.Width || from.Height != to.Height)
            return D3DERR_INVALIDCALL;
        Scope scope(*m_core);
        if (!scope)
            return D3DERR_DEVICELOST;
        ReadBackBuffer(target->Bytes().data(), to.Width * 4);
        return S_OK;
    }

    void DescribeBackBuffer(D3DSURFACE_DESC& desc) const
    {
        desc = D3DSURFACE_DESC{m_parameters.BackBufferFormat, D3DRTYPE_SURFACE, 1 /* render target */,
                               D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, m_width, m_height};
    }

private:
    struct SamplerState {
        DWORD addressU, addressV, mag, min, mip, anisotropy;
    };

    ~CDevice() override
    {
        for (auto*& texture : m_textures)
            SetTexture(static_cast<DWORD>(&texture - m_textures.data()), nullptr);
        SetStreamSource(0, nullptr, 0, 0);
        SetPixelShader(nullptr);
        Scope scope(*m_core);
        if (!scope)
            return;
        for (auto& [key, program] : m_programs)
            glDeleteProgram(program);
        glDeleteSamplers(static_cast<GLsizei>(m_samplers.size()), m_samplers.data());
        glDeleteBuffers(1, &m_userVertices);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteRenderbuffers(1, &m_colorBuffer);
    }

    D3DMATRIX* Transform(D3DTRANSFORMSTATETYPE type)
    {
        switch (type) {
        case D3DTS_WORLD:
            return &m_world;
        case D3DTS_VIEW:
            return &m_view;
        case D3DTS_PROJECTION:
            return &m_projection;
        }
        return nullptr;
    }

    // The back buffer for the parameters: their size, or the window's client size for 0.
    HRESULT MakeBackBuffer(D3DPRESENT_PARAMETERS& parameters)
    {
        if (parameters.BackBufferFormat == D3DFMT_UNKNOWN)
            parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        if (parameters.BackBufferFormat != D3DFMT_X8R8G8B8 && parameters.BackBufferFormat != D3DFMT_A8R8G8B8)
            return D3DERR_INVALIDCALL;
        if (!parameters.hDeviceWindow)
            parameters.hDeviceWindow = m_focusWindow;
        if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0) {
            SIZE client{0, 0};
            win::ui::GetRenderClientSize(parameters.hDeviceWindow, client);
            if (parameters.BackBufferWidth == 0)
                parameters.BackBufferWidth = static_cast<UINT>(std::max<LONG>(client.cx, 1));
            if (parameters.BackBufferHeight == 0)
                parameters.BackBufferHeight = static_cast<UINT>(std::max<LONG>(client.cy, 1));
        }
        if (parameters.BackBufferWidth > m_caps.MaxTextureWidth || parameters.BackBufferHeight > m_caps.MaxTextureHeight)
            return D3DERR_OUTOFVIDEOMEMORY;
        if (m_framebuffer) {
            glDeleteFramebuffers(1, &m_framebuffer);
            glDeleteRenderbuffers(1, &m_colorBuffer);
        }
        glCreateRenderbuffers(1, &m_colorBuffer);
        // An X8R8G8B8 target has no alpha to keep: blending reads a destination alpha of 1 and the
        // read-back pixels are opaque, as Direct3D gives them. Its storage still has an alpha
        // channel, held at 1 (filled once here, masked from every draw, cleared to 1): the driver
        // reads a four-channel buffer back as B, G, R, A bytes in one pass, where a three-channel one
        // takes its slow per-pixel path, which cost every frame's read-back more than its drawing.
        m_opaqueTarget = parameters.BackBufferFormat == D3DFMT_X8R8G8B8;
        glNamedRenderbufferStorage(m_colorBuffer, GL_RGBA8, static_cast<GLsizei>(parameters.BackBufferWidth),
                                   static_cast<GLsizei>(parameters.BackBufferHeight));
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferRenderbuffer(m_framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
        if (glGetError() != GL_NO_ERROR ||
            glCheckNamedFramebufferStatus(m_framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return D3DERR_OUTOFVIDEOMEMORY;
        {
            const GLfloat black[4] = {0, 0, 0, 1};
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearNamedFramebufferfv(m_framebuffer, GL_COLOR, 0, black);
        }
        m_width = parameters.BackBufferWidth;
        m_height = parameters.BackBufferHeight;
        m_viewport = D3DVIEWPORT9{0, 0, m_width, m_height, 0, 1};
        m_parameters = parameters;
        return S_OK;
    }

    // Top-down rows of B, G, R, A bytes.
    void ReadBackBuffer(uint8_t* target, UINT pitch)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
        glReadPixels(0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), GL_BGRA, GL_UNSIGNED_BYTE,
                     target);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }

    void ApplySampler(DWORD index)
    {
        const SamplerState& st = m_samplerStates[index];
        auto wrap = [](DWORD address) {
            return address == D3DTADDRESS_CLAMP    ? GL_CLAMP_TO_EDGE
                   : address == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT
                                                   : GL_REPEAT;
        };
        const bool linearMag = st.mag == D3DTEXF_LINEAR || st.mag == D3DTEXF_ANISOTROPIC;
        const bool linearMin = st.min == D3DTEXF_LINEAR || st.min == D3DTEXF_ANISOTROPIC;
        GLenum min = linearMin ? GL_LINEAR : GL_NEAREST;
        if (st.mip == D3DTEXF_POINT)
            min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (st.mip == D3DTEXF_LINEAR)
            min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        const GLuint sampler = m_samplers[index];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap(st.addressU));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap(st.addressV));
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
        if (m_caps.MaxAnisotropy > 1) {
            const bool anisotropic = st.min == D3DTEXF_ANISOTROPIC || st.mag == D3DTEXF_ANISOTROPIC;
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY,
                                anisotropic ? static_cast<float>(std::clamp<DWORD>(st.anisotropy, 1, m_caps.MaxAnisotropy))
                                            : 1.0f);
        }
    }

    // The program for the current states, made on first use.
    GLuint Program()
    {
        ProgramKey key{};
        key.pretransformed = (m_fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
        key.normal = (m_fvf & D3DFVF_NORMAL) != 0;
        key.diffuse = (m_fvf & D3DFVF_DIFFUSE) != 0;
        key.lighting = m_renderStates[D3DRS_LIGHTING] != 0 && !key.pretransformed;
        key.texCoords = (m_fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
        key.stages = m_stages;
        key.textured = {m_textures[0] != nullptr, m_textures[1] != nullptr};
        key.alphaTest = m_renderStates[D3DRS_ALPHATESTENABLE] != 0;
        key.alphaFunc = key.alphaTest ? m_renderStates[D3DRS_ALPHAFUNC] : 0;
        key.shader = m_shader;
        const std::string text = key.Text();
        auto found = m_programs.find(text);
        if (found != m_programs.end())
            return found->second;
        const GLuint program = CompileProgram(VertexSource(key), FragmentSource(key));
        if (program)
            m_programs.emplace(text, program);
        return program;
    }

    static void Uniform(GLuint program, const char* name, const D3DCOLORVALUE& c)
    {
        glProgramUniform4f(program, glGetUniformLocation(program, name), c.r, c.g, c.b, c.a);
    }
    static void Uniform(GLuint program, const char* name, D3DCOLOR c)
    {
        glProgramUniform4f(program, glGetUniformLocation(program, name), ((c >> 16) & 0xFF) / 255.0f,
                           ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, (c >> 24) / 255.0f);
    }

    void SetUniforms(GLuint program)
    {
        // D3D's row-major matrices read column-major are their transposes: M^T × v = (v × M)^T.
        const D3DMATRIX worldView = Multiply(m_world, m_view);
        const D3DMATRIX all = Multiply(worldView, m_projection);
        glProgramUniformMatrix4fv(program, glGetUniformLocation(program, "uWorldViewProjection"), 1, GL_FALSE,
                                  &all.m[0][0]);
        glProgramUniformMatrix4fv(program, glGetUniformLocation(program, "uWorldView"), 1, GL_FALSE,
                                  &worldView.m[0][0]);
        glProgramUniform4f(program, glGetUniformLocation(program, "uViewport"), static_cast<float>(m_viewport.X),
                           static_cast<float>(m_viewport.Y), static_cast<float>(m_viewport.Width),
                           static_cast<float>(m_viewport.Height));
        Uniform(program, "uTextureFactor", m_renderStates[D3DRS_TEXTUREFACTOR]);
        glProgramUniform1f(program, glGetUniformLocation(program, "uAlphaRef"),
                           (m_renderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
        Uniform(program, "uAmbient", m_renderStates[D3DRS_AMBIENT]);
        Uniform(program, "uMaterialDiffuse", m_material.Diffuse);
        Uniform(program, "uMaterialAmbient", m_material.Ambient);
        Uniform(program, "uMaterialEmissive", m_material.Emissive);
        const bool colorVertex = m_renderStates[D3DRS_COLORVERTEX] && (m_fvf & D3DFVF_DIFFUSE);
        glProgramUniform1i(program, glGetUniformLocation(program, "uDiffuseFromVertex"),
                           colorVertex && m_renderStates[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1);
        glProgramUniform1i(program, glGetUniformLocation(program, "uAmbientFromVertex"),
                           colorVertex && m_renderStates[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1);
        glProgramUniform1i(program, glGetUniformLocation(program, "uLightType"),
                           m_lightOn ? static_cast<GLint>(m_light.Type) : 0);
        Uniform(program, "uLightDiffuse", m_light.Diffuse);
        Uniform(program, "uLightAmbient", m_light.Ambient);
        // The light's position and direction are given in world space; the program lights in view space.
        const D3DVECTOR& p = m_light.Position;
        const D3DVECTOR& d = m_light.Direction;
        const auto& v = m_view.m;
        glProgramUniform3f(program, glGetUniformLocation(program, "uLightPosition"),
                           p.x * v[0][0] + p.y * v[1][0] + p.z * v[2][0] + v[3][0],
                           p.x * v[0][1] + p.y * v[1][1] + p.z * v[2][1] + v[3][1],
                           p.x * v[0][2] + p.y * v[1][2] + p.z * v[2][2] + v[3][2]);
        glProgramUniform3f(program, glGetUniformLocation(program, "uLightDirection"),
                           d.x * v[0][0] + d.y * v[1][0] + d.z * v[2][0], d.x * v[0][1] + d.y * v[1][1] + d.z * v[2][1],
                           d.x * v[0][2] + d.y * v[1][2] + d.z * v[2][2]);
        glProgramUniform4f(program, glGetUniformLocation(program, "uLightAttenuation"), m_light.Attenuation0,
                           m_light.Attenuation1, m_light.Attenuation2, m_light.Range);
        glProgramUniform3f(program, glGetUniformLocation(program, "uLightSpot"), m_light.Theta, m_light.Phi,
                           m_light.Falloff);
    }

    void SetPipelineState()
    {
        glViewport(static_cast<GLint>(m_viewport.X), static_cast<GLint>(m_viewport.Y),
                   static_cast<GLsizei>(m_viewport.Width), static_cast<GLsizei>(m_viewport.Height));
        glDepthRangef(m_viewport.MinZ, m_viewport.MaxZ);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, m_opaqueTarget ? GL_FALSE : GL_TRUE);
        if (m_renderStates[D3DRS_ALPHABLENDENABLE]) {
            glEnable(GL_BLEND);
            glBlendFunc(BlendFactor(m_renderStates[D3DRS_SRCBLEND]), BlendFactor(m_renderStates[D3DRS_DESTBLEND]));
        } else {
            glDisable(GL_BLEND);
        }
        // With the upper-left origin GL judges facing as seen on the screen, as Direct3D does:
        // clockwise triangles are the front faces.
        glFrontFace(GL_CW);
        switch (m_renderStates[D3DRS_CULLMODE]) {
        case D3DCULL_CW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case D3DCULL_CCW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        default:
            glDisable(GL_CULL_FACE);
        }
        for (GLuint unit = 0; unit < m_textures.size(); ++unit) {
            glBindTextureUnit(unit, m_textures[unit] ? m_textures[unit]->Name() : 0);
            glBindSampler(unit, m_samplers[unit]);
        }
    }

    void SetVertexLayout(GLuint buffer, UINT offset, UINT stride)
    {
        const bool pretransformed = (m_fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
        GLuint at = 0;
        auto attribute = [&](GLuint location, bool present, GLint size, GLenum type, GLboolean normalized, GLuint bytes) {
            if (present) {
                glVertexArrayAttribFormat(m_vertexArray, location, size, type, normalized, at);
                glVertexArrayAttribBinding(m_vertexArray, location, 0);
                glEnableVertexArrayAttrib(m_vertexArray, location);
                at += bytes;
            } else {
                glDisableVertexArrayAttrib(m_vertexArray, location);
            }
        };
        attribute(0, true, pretransformed ? 4 : 3, GL_FLOAT, GL_FALSE, pretransformed ? 16 : 12);
        attribute(1, (m_fvf & D3DFVF_NORMAL) != 0, 3, GL_FLOAT, GL_FALSE, 12);
        attribute(2, (m_fvf & D3DFVF_DIFFUSE) != 0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        if (m_fvf & D3DFVF_SPECULAR)
            at += 4;
        const DWORD texCoords = (m_fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
        attribute(3, texCoords >= 1, 2, GL_FLOAT, GL_FALSE, 8);
        attribute(4, texCoords >= 2, 2, GL_FLOAT, GL_FALSE, 8);
        glVertexArrayVertexBuffer(m_vertexArray, 0, buffer, offset, static_cast<GLsizei>(stride));
    }

    HRESULT Draw(D3DPRIMITIVETYPE type, GLuint buffer, UINT offset, UINT stride, UINT first, UINT count)
    {
        if (!m_fvf)
            return D3DERR_INVALIDCALL;
        const GLuint program = Program();
        if (!program)
            return D3DERR_INVALIDCALL;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
        SetPipelineState();
        SetVertexLayout(buffer, offset, stride);
        SetUniforms(program);
        glUseProgram(program);
        glBindVertexArray(m_vertexArray);
        glDrawArrays(PrimitiveMode(type), static_cast<GLint>(first), static_cast<GLsizei>(count));
        glBindVertexArray(0);
        return glGetError() == GL_NO_ERROR ? S_OK : D3DERR_INVALIDCALL;
    }

    std::shared_ptr<Core> m_core;
    HWND m_focusWindow;
    D3DCAPS9 m_caps;
    D3DPRESENT_PARAMETERS m_parameters;
    UINT m_width = 0, m_height = 0;
    GLuint m_framebuffer = 0, m_colorBuffer = 0, m_vertexArray = 0, m_userVertices = 0;
    // The back buffer is X8R8G8B8: its alpha stays 1 (see MakeBackBuffer).
    bool m_opaqueTarget = true;
    std::array<GLuint, 2> m_samplers{};
    std::array<SamplerState, 2> m_samplerStates{};
    std::array<DWORD, 256> m_renderStates{};
    std::array<StageState, 2> m_stages{};
    std::array<CTexture*, 2> m_textures{};
    CVertexBuffer* m_stream = nullptr;
    UINT m_streamOffset = 0, m_streamStride = 0;
    CPixelShader* m_shader = nullptr;
    DWORD m_fvf = 0;
    D3DVIEWPORT9 m_viewport;
    D3DMATRIX m_world, m_view, m_projection;
    D3DMATERIAL9 m_material;
    D3DLIGHT9 m_light;
    bool m_lightOn = false;
    bool m_inScene = false;
    std::map<std::string, GLuint> m_programs;
};

HRESULT CSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    if (m_device)
        m_device->DescribeBackBuffer(*desc);
    else
        *desc = D3DSURFACE_DESC{m_format, D3DRTYPE_SURFACE, 0, m_pool, D3DMULTISAMPLE_NONE, 0, m_width, m_height};
    return S_OK;
}

} // namespace

HRESULT CreateGlDevice(HWND focusWindow, D3DPRESENT_PARAMETERS& parameters, const D3DCAPS9& caps,
                       IDirect3DDevice9** device)
{
    auto core = std::make_shared<Core>();
    std::lock_guard g(core->lock);
    if (!core->gl.Open())
        return D3DERR_NOTAVAILABLE;
    auto* made = new CDevice(core, focusWindow, caps);
    const HRESULT hr = made->Init(parameters);
    if (hr < 0) {
        made->Release();
        return hr;
    }
    *device = made;
    // Whichever thread draws first takes the context.
    core->gl.Release();
    return S_OK;
}

} // namespace gfx
