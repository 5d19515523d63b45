// Converts a continuous stream of float audio, block by block, from one block length to another: each
// call turns n input samples into m output samples. The last two input samples of a call are kept as
// history so that consecutive blocks join without a seam (the output lags the input by two samples).
#pragma once

#include "platform/win/WinTypes.h"

class CAudioResampler {
public:
    // Reads n samples and writes m. m = 0 writes nothing; n < 2 writes m zeros and keeps the history.
    // Enlargement by 2 or more interpolates quadratically, equal lengths copy, anything else averages
    // under a box filter.
    void Resample(const float* input, DWORD n, float* output, DWORD m);

private:
    void Copy(const float* input, DWORD n, float* output, DWORD m) const;
    void Average(const float* input, DWORD n, float* output, DWORD m) const;
    void Interpolate(const float* input, DWORD n, float* output, DWORD m) const;

    float m_history[2] = {0, 0};
    DWORD m_historyCount = 0;
};
