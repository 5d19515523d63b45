#include "platform/gfx/D3DX9.h"

#include "platform/gfx/ComObject.h"
#include "platform/gfx/ShaderCode.h"

#include <cstring>

namespace gfx {

const std::string kYuvShaderSource = "sampler YTexture;\n"
                                     "sampler UVTexture;\n"
                                     "\n"
                                     "float4 main(float2 texCoord:TEXCOORD0, float2 texCoord1:TEXCOORD1 ) : COLOR0\n"
                                     "{\n"
                                     "\tfloat y = tex2D( YTexture, texCoord).r;\n"
                                     "\tfloat4 uv = tex2D( UVTexture, texCoord1);\n"
                                     "\n"
                                     "\tfloat4 color = float4( y, uv.r, uv.a, 1.0);\n"
                                     "\n"
                                     "\tfloat3 convertedColor = float3( -0.87075, 0.52975, -1.08175);\n"
                                     "\tconvertedColor += 1.164 * color.rrr;\t\t\t\t\t\t// Y \n"
                                     "\tconvertedColor += float3( 0.0, -0.391, 2.018) * color.ggg;\t// U \n"
                                     "\tconvertedColor += float3( 1.596, -0.813, 0.0) * color.bbb;\t// V \n"
                                     "\n"
                                     "\treturn \tfloat4(convertedColor, 1.0);\n"
                                     "}";

namespace {

// The same program in GLSL: the luminance plane on unit 0 (R8), the chroma plane on unit 1 (RG8: U
// in red, V in green, which the texture's swizzle shows as alpha, as Direct3D shows A8L8).
const char kYuvShaderGlsl[] = R"(layout(binding = 0) uniform sampler2D YTexture;
layout(binding = 1) uniform sampler2D UVTexture;
void main()
{
    float y = texture(YTexture, vTex0).r;
    vec4 uv = texture(UVTexture, vTex1);
    vec3 convertedColor = vec3(-0.87075, 0.52975, -1.08175);
    convertedColor += 1.164 * vec3(y);
    convertedColor += vec3(0.0, -0.391, 2.018) * uv.r;
    convertedColor += vec3(1.596, -0.813, 0.0) * uv.a;
    fragColor = vec4(convertedColor, 1.0);
}
)";

class CBuffer final : public ComObject<ID3DXBuffer> {
public:
    explicit CBuffer(std::string bytes) : m_bytes(std::move(bytes))
    {
        m_bytes.push_back('\0'); // error texts are read as C strings
        m_bytes.resize((m_bytes.size() + 3) / 4 * 4, '\0');
    }
    void* GetBufferPointer() override { return m_bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_bytes.size()); }

private:
    std::string m_bytes; // std::string's buffer is aligned for DWORD reads
};

} // namespace

} // namespace gfx

HRESULT D3DXCompileShader(const char* source, UINT length, const void* defines, void* include, const char* function,
                          const char* profile, DWORD, ID3DXBuffer** code, ID3DXBuffer** errors, void* constantTable)
{
    ++gfx::testing::GetSeam().shaderCompiles;
    if (code)
        *code = nullptr;
    if (errors)
        *errors = nullptr;
    if (!source || !code || !function || !profile || defines || include || constantTable)
        return D3DERR_INVALIDCALL;
    auto fail = [errors](const char* text) {
        if (errors)
            *errors = new gfx::CBuffer(text);
        return D3DXERR_INVALIDDATA;
    };
    if (std::strcmp(profile, "ps_2_0") != 0 && std::strcmp(profile, "ps_3_0") != 0)
        return fail("error X3523: unsupported profile");
    if (std::strcmp(function, "main") != 0)
        return fail("error X3501: entrypoint not found");
    if (std::string(source, length) != gfx::kYuvShaderSource)
        return fail("error X3000: this compiler knows only the renderer's YUV conversion shader");
    *code = new gfx::CBuffer(gfx::PackShaderCode(gfx::kYuvShaderGlsl));
    return S_OK;
}
