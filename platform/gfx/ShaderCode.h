// The form of compiled pixel-shader code between the D3DX compiler and the device: a magic word, the
// byte length of the GLSL text that follows, then the text (fragment stage; inputs vTex0 and vTex1,
// samplers on units 0 and 1, output fragColor).
#pragma once

#include "platform/win/WinTypes.h"

#include <cstring>
#include <optional>
#include <string>

namespace gfx {

inline constexpr DWORD kShaderCodeMagic = 0x314C4756; // "VGL1"
inline constexpr DWORD kShaderCodeMaxText = 0x10000;

inline std::string PackShaderCode(const std::string& glsl)
{
    std::string code(8, '\0');
    const DWORD header[2] = {kShaderCodeMagic, static_cast<DWORD>(glsl.size())};
    std::memcpy(code.data(), header, sizeof header);
    return code + glsl;
}

inline std::optional<std::string> UnpackShaderCode(const DWORD* code)
{
    if (!code || code[0] != kShaderCodeMagic || code[1] > kShaderCodeMaxText)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(code + 2), code[1]);
}

} // namespace gfx
