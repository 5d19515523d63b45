// A video capability set: the codecs, picture sizes and per-size limits a participant can handle,
// decoded from and written back to its text form ("r=all;vc=vp8,h264;dv=1").
#pragma once

#include "netutils/ParametersBase.h"
#include "platform/win/WinTypes.h"

class VideoCapabilityInfo : public ParametersBase {
public:
    static constexpr DWORD kAll = 0xFFFFFFFF; // "all": every picture size

    VideoCapabilityInfo() = default;
    explicit VideoCapabilityInfo(const std::u16string& text) { VideoCapabilityInfo::Parse(text); }

    // Writes the decoded fields into the parameter map (keys it does not decode keep their place)
    // and returns the map's text form.
    std::u16string ToString() override;
    void Parse(const std::u16string& text) override;

    // Narrows this set to what it shares with `other`; per picture size the smaller limit wins, an
    // absent limit counting as none.
    void Intersect(const VideoCapabilityInfo& other);
    // Whether the parameter maps differ, as last parsed or written by ToString.
    bool Differs(const VideoCapabilityInfo& other) const;

    // Refused (nothing stored) when the name or the value holds "=", ";" or "|".
    void SetResolutionParam(const std::u16string& resolution, const std::u16string& value);
    void SetResolutionParamInt(const std::u16string& resolution, int value);
    std::u16string GetResolutionParam(const std::u16string& resolution) const;
    // -1 when there is no value; otherwise the value read as strtol(text, 0) reads it (0x: hex,
    // leading 0: octal), stopping at the first character that does not fit.
    int GetResolutionParamInt(const std::u16string& resolution) const;

    // The codec bit of the first name in the value of `key`, 0 when there is none or it is unknown.
    DWORD GetFirstCodec(const std::u16string& key) const;

    static DWORD CodecFromName(const std::u16string& name);
    // The name of exactly one codec bit, else the empty text.
    static std::u16string CodecName(DWORD bit);
    // "all" gives every bit; an unknown name 0.
    static DWORD ResolutionFromName(const std::u16string& name);
    // The name of exactly one size bit ("all" for every bit), else the empty text.
    static std::u16string ResolutionName(DWORD bit);

    DWORD m_Codecs = 0;
    DWORD m_DvCodecs = 0;
    DWORD m_Resolutions = 0;
    BYTE m_Dv = 0;
    Map m_ResolutionParams;
};
