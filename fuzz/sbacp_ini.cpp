// The lines of "SBACP.ini" (a file anyone can leave in the current folder) into the echo canceller's
// settings: gains, delays, ranges and the kit's own parameter lines.
#include "avsctrl/AudioKit.h"
#include "avsctrl/ISBACP.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<AudioKit::IEchoCanceller> kit = AudioKit::CreateEchoCanceller();
    if (!kit)
        return 0;
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line.substr(0, 254));
            line.clear();
        } else {
            line += static_cast<char>(data[i]);
        }
    }
    lines.push_back(line.substr(0, 254));
    I_SBACP::ApplyIniLines(*kit, lines);
    float frame[320] = {};
    const float* mics[1] = {frame};
    float out[320], spk[320];
    kit->Process(mics, frame, out, spk);
    return 0;
}
