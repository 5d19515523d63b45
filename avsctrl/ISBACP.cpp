#include "avsctrl/ISBACP.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/CodecsLib/WaveStream.h"
#include "platform/threads/File.h"
#include "platform/threads/Handle.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/Format.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr WCHAR kIniFile[] = u"SBACP.ini";
constexpr WCHAR kKitLogFile[] = u"SBACP_Log.txt";
constexpr size_t kIniLineChars = 254;
constexpr LONGLONG kIniMaxBytes = 1 << 20; // a diagnostics file, not a data store
constexpr int kSamplesPerMs = AudioKit::kSampleRate / 1000;

// The process-wide diagnostics: the kit's log file and the four WAVE dumps, used by one canceller at a
// time (the lock only guards against a second one starting or stopping them meanwhile).
class CSbacpDumps {
public:
    enum Stream { TxOut = 0, Mic, Spk, SpkOut, kStreams };

    static CSbacpDumps& Get()
    {
        static CSbacpDumps dumps;
        return dumps;
    }

    void Close()
    {
        std::lock_guard g(m_lock);
        if (m_log) {
            CloseHandle(m_log);
            m_log = nullptr;
        }
        for (IWaveStream& w : m_waves)
            w.Close();
    }

    // The files are created in the current folder with mode 0600; a symbolic link at one of the names
    // is refused rather than followed.
    void Open()
    {
        static constexpr const WCHAR* kNames[kStreams] = {u"TxOut.wav", u"Mic.wav", u"Spk.wav", u"SpkOut.wav"};
        std::lock_guard g(m_lock);
        HANDLE log = CreateFileW(kKitLogFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        m_log = log == INVALID_HANDLE_VALUE ? nullptr : log;
        const WAVEFORMATEX format = MakePcmMonoFormat(AudioKit::kSampleRate);
        for (int i = 0; i < kStreams; ++i)
            m_waves[i].Open(kNames[i], format);
        LogWrite(LOG_SITE("codc", LOG_INFO),
                 u"I_SBACP: SBACP.ini found: recording microphone and speaker audio into %s",
                 win::GetCurrentFolder().c_str());
    }

    void Write(Stream stream, const float* frame)
    {
        std::lock_guard g(m_lock);
        IWaveStream& w = m_waves[stream];
        if (!w.IsOpen())
            return;
        int16_t pcm[IWaveStream::kFrameSamples];
        FloatToShort(frame, pcm, IWaveStream::kFrameSamples);
        DWORD written = 0;
        w.Write(pcm, &written);
    }

    void WriteLog(std::string_view line)
    {
        std::lock_guard g(m_lock);
        if (!m_log)
            return;
        std::string text(line);
        text += '\n';
        DWORD written = 0;
        WriteFile(m_log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }

private:
    std::mutex m_lock;
    HANDLE m_log = nullptr;
    IWaveStream m_waves[kStreams];
};

// The decimal number from the 9th character on ("MicGain=6.0"); false when the line ends before it
// or no number stands there.
bool NumberFromNinth(const std::string& line, float* value)
{
    if (line.size() <= 8)
        return false;
    const char* start = line.c_str() + 8;
    char* end = nullptr;
    const float v = std::strtof(start, &end);
    if (end == start)
        return false;
    *value = v;
    return true;
}

// Tokens: the first ends at a blank, the following ones at blanks or commas.
std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t at = line.find_first_not_of(' ');
    const char* separators = " ";
    while (at != std::string::npos && at < line.size()) {
        const size_t end = line.find_first_of(separators, at);
        tokens.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        separators = " ,";
        at = end == std::string::npos ? end : line.find_first_not_of(separators, end);
    }
    return tokens;
}

bool ParseInt(const std::string& token, int* value)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(token.c_str(), &end, 10);
    if (*end != '\0' || v < -1000000 || v > 1000000)
        return false;
    *value = static_cast<int>(v);
    return true;
}

void LogIgnoredLine(const std::string& line)
{
    LogWrite(LOG_SITE("codc", LOG_WARNING), u"I_SBACP: SBACP.ini line without its numbers ignored: %s",
             win::Utf8ToUtf16(line).c_str());
}

} // namespace

void OutputDebugStringEx(const WCHAR* format, ...)
{
    if (!format) {
        OutputDebugStringW(u"OutputDebugStringEx FAILED");
        return;
    }
    va_list args;
    va_start(args, format);
    std::u16string text;
    bool failed = false;
    try {
        text = win::VFormatW(format, args);
    } catch (...) {
        failed = true;
    }
    va_end(args);
    OutputDebugStringW(failed ? u"OutputDebugStringEx FAILED exception" : text.c_str());
}

I_SBACP::I_SBACP() : m_kit(AudioKit::CreateEchoCanceller()) { Construct(); }

I_SBACP::I_SBACP(std::unique_ptr<AudioKit::IEchoCanceller> kit) : m_kit(std::move(kit)) { Construct(); }

void I_SBACP::Construct()
{
    if (m_kit) {
        m_kit->SetMicCount(1);
        if (m_kit->SampleRate() != AudioKit::kSampleRate || m_kit->FrameSize() != AudioKit::kFrameSize ||
            m_kit->MicCount() != 1) {
            LogWrite(LOG_SITE("codc", LOG_ERROR), u"I_SBACP: echo canceller works at %d Hz, %d samples, %d microphones",
                     m_kit->SampleRate(), m_kit->FrameSize(), m_kit->MicCount());
            m_kit.reset();
        }
    }
    if (m_kit) {
        m_kit->SetLogOutput([](std::string_view line) { CSbacpDumps::Get().WriteLog(line); });
        m_kit->RegisterCommands();
    }
    Init();
}

I_SBACP::~I_SBACP() { CSbacpDumps::Get().Close(); }

bool I_SBACP::ReadIniFile(std::vector<std::string>& lines)
{
    lines.clear();
    HANDLE file = CreateFileW(kIniFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LONGLONG size = 0;
    std::string text;
    if (GetFileSizeEx(file, &size) && size > 0) {
        text.resize(static_cast<size_t>(std::min(size, kIniMaxBytes)));
        DWORD read = 0;
        if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr))
            read = 0;
        text.resize(read);
    }
    CloseHandle(file);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.size() > kIniLineChars)
            line.resize(kIniLineChars);
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return true;
}

void I_SBACP::Init()
{
    CSbacpDumps& dumps = CSbacpDumps::Get();
    dumps.Close();
    std::vector<std::string> lines;
    const bool ini = ReadIniFile(lines);
    if (ini)
        dumps.Open();
    if (!m_kit)
        return;
    try {
        m_kit->Enable(AudioKit::TxAGC, true);
        m_kit->Enable(AudioKit::RxAGC, true);
        m_kit->SetSpkGain(m_spkGain);
        m_kit->SetMicGain(0, 0.0f);
        m_kit->Enable(AudioKit::AdaptDelay, false);
        m_kit->SetFixedDelay(m_echoDelay * kSamplesPerMs);
        SetAECMode(m_mode);
        SetHalfDuplexTHR(m_halfDuplexThr);
        m_kit->SetProfile(2);
        if (ini)
            ReadIniParams(lines);
    } catch (...) {
        LogWrite(LOG_SITE("codc", LOG_EXCEPTION), u"Unknown exception in %s", u"I_SBACP::Init");
    }
}

void I_SBACP::Reset()
{
    if (!m_kit)
        return;
    try {
        m_kit->Reset();
    } catch (...) {
        LogWrite(LOG_SITE("codc", LOG_EXCEPTION), u"Unknown exception in %s", u"I_SBACP::Reset");
    }
}

void I_SBACP::ReadIniParams(const std::vector<std::string>& lines) { ApplyIniLines(*m_kit, lines); }

void I_SBACP::ApplyIniLines(AudioKit::IEchoCanceller& kit, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        if (line.find("MicGain") != std::string::npos) {
            float v = 0;
            if (NumberFromNinth(line, &v))
                kit.SetMicGain(0, v);
            else
                LogIgnoredLine(line);
        } else if (line.find("SpkGain") != std::string::npos) {
            float v = 0;
            if (NumberFromNinth(line, &v))
                kit.SetSpkGain(v);
            else
                LogIgnoredLine(line);
        } else if (line.find("FixedDelay") != std::string::npos) {
            const auto tokens = Tokens(line);
            int ms = 0;
            if (tokens.size() >= 2 && ParseInt(tokens[1], &ms))
                kit.SetFixedDelay(ms * kSamplesPerMs);
            else
                LogIgnoredLine(line);
        } else if (line.find("DelayRange") != std::string::npos) {
            const auto tokens = Tokens(line);
            int low = 0, high = 0;
            if (tokens.size() >= 3 && ParseInt(tokens[1], &low) && ParseInt(tokens[2], &high))
                kit.SetDelayRange(low * kSamplesPerMs, high * kSamplesPerMs);
            else
                LogIgnoredLine(line);
        } else {
            kit.SetParamLine(line);
        }
    }
}

void I_SBACP::SetAECMode(int mode)
{
    m_mode = mode;
    if (!m_kit)
        return;
    switch (mode) {
    case Disable:
        m_kit->Enable(AudioKit::EchoCanceller, false);
        LogWrite(LOG_SITE("codc", LOG_INFO), u"I_SBACP: AEC mode Disable");
        break;
    case Auto:
    case FullDuplex:
    case HalfDuplex:
        m_halfDuplex = mode != FullDuplex;
        m_kit->Enable(AudioKit::EchoCanceller, true);
        m_kit->SetHalfDuplex(m_halfDuplex);
        if (mode == Auto)
            LogWrite(LOG_SITE("codc", LOG_INFO), u"I_SBACP: AEC mode Auto");
        else if (mode == FullDuplex)
            LogWrite(LOG_SITE("codc", LOG_INFO), u"I_SBACP: AEC mode Full Duplex");
        else
            LogWrite(LOG_SITE("codc", LOG_INFO), u"I_SBACP: AEC mode Half Duplex");
        break;
    default:
        break;
    }
    OutputDebugStringW(m_halfDuplex ? u"I_SBACP: current AEC mode Half Duplex\n"
                                    : u"I_SBACP: current AEC mode Full Duplex\n");
}

void I_SBACP::SetHalfDuplexTHR(float dB)
{
    m_halfDuplexThr = dB;
    if (m_mode == Auto)
        LogWrite(LOG_SITE("codc", LOG_INFO), u"I_SBACP: Half Duplex THR is set to %f", static_cast<double>(dB));
}

void I_SBACP::SetSpkVolume(float volume)
{
    if (!m_kit)
        return;
    try {
        const double v = std::max(static_cast<double>(volume), 0.1);
        m_spkGain = static_cast<float>(20.0 * std::log(v * 0.01) + 15.0);
        m_kit->SetSpkGain(m_spkGain);
    } catch (...) {
        LogWrite(LOG_SITE("codc", LOG_EXCEPTION), u"Unknown exception in %s", u"I_SBACP::SetSpkVolume");
    }
}

void I_SBACP::ProcessFrame(const float* micIn, const float* spkRef, float* micOut, float* spkOut)
{
    if (!m_kit || !micIn || !spkRef || !micOut || !spkOut)
        return;
    CSbacpDumps& dumps = CSbacpDumps::Get();
    try {
        m_micFrame = micIn;
        dumps.Write(CSbacpDumps::Mic, micIn);
        dumps.Write(CSbacpDumps::Spk, spkRef);
        const float* const mics[1] = {m_micFrame};
        m_kit->Process(mics, spkRef, micOut, spkOut);
        if (m_mode == Auto) {
            float erl = 0, erle = 0, third = 0;
            m_kit->GetEchoMetrics(0, &erl, &erle, &third);
            const float sum = erl + erle;
            const bool wanted = sum > m_halfDuplexThr;
            if (wanted != m_halfDuplex) {
                m_kit->SetHalfDuplex(wanted);
                OutputDebugStringEx(wanted ? u"I_SBACP: AEC mode changed to Half Duplex\n"
                                           : u"I_SBACP: AEC mode changed to Full Duplex\n");
                LogWrite(LOG_SITE("codc", LOG_INFO), u"I_SBACP: AEC mode changed to %s -- ERL_dB: %.2f ERLE_dB: %.2f SUM: %.2f",
                         wanted ? u"Half Duplex" : u"Full Duplex", static_cast<double>(erl), static_cast<double>(erle),
                         static_cast<double>(sum));
                m_halfDuplex = wanted;
            }
        }
        m_kit->EndFrame();
        dumps.Write(CSbacpDumps::TxOut, micOut);
        dumps.Write(CSbacpDumps::SpkOut, spkOut);
    } catch (...) {
        LogWrite(LOG_SITE("codc", LOG_EXCEPTION), u"Unknown exception in %s", u"I_SBACP::ProcessFrame");
    }
}

namespace {
template <typename T, typename F> T Guarded(AudioKit::IEchoCanceller* kit, const char16_t* name, F get)
{
    if (!kit)
        return T{};
    try {
        return get(kit);
    } catch (...) {
        LogWrite(LOG_SITE("codc", LOG_EXCEPTION), u"Unknown exception in %s", name);
        return T{};
    }
}
} // namespace

bool I_SBACP::GetMicSignalDetect()
{
    return Guarded<bool>(m_kit.get(), u"I_SBACP::GetMicSignalDetect", [](auto* k) { return k->MicSignalDetect(); });
}
bool I_SBACP::GetSpeechDetect()
{
    return Guarded<bool>(m_kit.get(), u"I_SBACP::GetSpeechDetect", [](auto* k) { return k->SpeechDetect(); });
}
float I_SBACP::GetMicLevel_dB()
{
    return Guarded<float>(m_kit.get(), u"I_SBACP::GetMicLevel_dB", [](auto* k) { return k->MicLevel_dB(); });
}
float I_SBACP::GetSpkLevel_dB()
{
    return Guarded<float>(m_kit.get(), u"I_SBACP::GetSpkLevel_dB", [](auto* k) { return k->SpkLevel_dB(); });
}
int I_SBACP::GetMicGainDelta()
{
    return Guarded<int>(m_kit.get(), u"I_SBACP::GetMicGainDelta", [](auto* k) { return k->MicGainDelta(); });
}

void I_SBACP::GetEchoValues(float* erl, float* erle, float* third)
{
    float values[3] = {0, 0, 0};
    if (m_kit) {
        try {
            m_kit->GetEchoMetrics(0, &values[0], &values[1], &values[2]);
        } catch (...) {
            LogWrite(LOG_SITE("codc", LOG_EXCEPTION), u"Unknown exception in %s", u"I_SBACP::GetEchoValues");
            values[0] = values[1] = values[2] = 0;
        }
    }
    if (erl)
        *erl = values[0];
    if (erle)
        *erle = values[1];
    if (third)
        *third = values[2];
}
