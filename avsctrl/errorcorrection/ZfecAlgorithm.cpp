#include "avsctrl/errorcorrection/ZfecAlgorithm.h"

#include "runtime/CriticalSection.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <atomic>
#include <map>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMO_FEC_X86 1
#endif

namespace {

#define ZFEC_LOG(level) LOG_SITE_NAMED("netu", u"ZfecAlgorithm", level)

// Blocks are processed in strides of this many bytes, so that the inputs of one stride stay in cache
// while every output takes its share.
constexpr size_t kStride = 8192;

// GF(2^8) with the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1, written as its coefficients from x^0.
constexpr char kPrimitivePolynomial[] = "101110001";

struct GfTables {
    BYTE exp[510] = {};
    int log[256] = {};
    BYTE inverse[256] = {};
    BYTE mul[256][256] = {};
    // Nibble tables of every coefficient for the vector form: products of 0..15 and of 0x00..0xF0.
    alignas(16) BYTE lowNibble[256][16] = {};
    alignas(16) BYTE highNibble[256][16] = {};
};

GfTables g_gf;
bool g_gfReady = false;
bool g_useSsse3 = false;
std::atomic<bool> g_vectorAllowed{true};

// The one process-wide lock of the code cache and of the table construction.
CriticalSection& CacheLock()
{
    static CriticalSection lock;
    return lock;
}

std::map<DWORD, CObjPtr<CFecCode>>& Cache()
{
    static std::map<DWORD, CObjPtr<CFecCode>> cache;
    return cache;
}

int Modnn(int x)
{
    while (x >= 255) {
        x -= 255;
        x = (x >> 8) + (x & 255);
    }
    return x;
}

// Called under the cache lock.
void BuildTables()
{
    if (g_gfReady)
        return;
    BYTE mask = 1;
    g_gf.exp[8] = 0;
    for (int i = 0; i < 8; i++, mask <<= 1) {
        g_gf.exp[i] = mask;
        g_gf.log[mask] = i;
        if (kPrimitivePolynomial[i] == '1')
            g_gf.exp[8] ^= mask;
    }
    g_gf.log[g_gf.exp[8]] = 8;
    mask = 1 << 7;
    for (int i = 9; i < 255; i++) {
        if (g_gf.exp[i - 1] >= mask)
            g_gf.exp[i] = g_gf.exp[8] ^ BYTE(g_gf.exp[i - 1] << 1);
        else
            g_gf.exp[i] = BYTE(g_gf.exp[i - 1] << 1);
        g_gf.log[g_gf.exp[i]] = i;
    }
    g_gf.log[0] = 255;
    for (int i = 0; i < 255; i++)
        g_gf.exp[i + 255] = g_gf.exp[i];

    g_gf.inverse[0] = 0;
    g_gf.inverse[1] = 1;
    for (int i = 2; i <= 255; i++)
        g_gf.inverse[i] = g_gf.exp[255 - g_gf.log[i]];

    for (int i = 0; i < 256; i++)
        for (int j = 0; j < 256; j++)
            g_gf.mul[i][j] = (i == 0 || j == 0) ? 0 : g_gf.exp[Modnn(g_gf.log[i] + g_gf.log[j])];
    for (int c = 0; c < 256; c++)
        for (int x = 0; x < 16; x++) {
            g_gf.lowNibble[c][x] = g_gf.mul[c][x];
            g_gf.highNibble[c][x] = g_gf.mul[c][x << 4];
        }
#ifdef VELMO_FEC_X86
    g_useSsse3 = __builtin_cpu_supports("ssse3");
#endif
    g_gfReady = true;
}

void GfAddMul(BYTE* dst, const BYTE* src, BYTE c, size_t size);

BYTE GfMul(BYTE a, BYTE b)
{
    return g_gf.mul[a][b];
}

// Gauss-Jordan inversion of a k x k matrix in place, with a search for a non-zero pivot. False for a
// singular matrix (which the codes never build from distinct block numbers).
bool InvertMatrix(BYTE* src, int k)
{
    std::vector<int> indxc(k), indxr(k), ipiv(k, 0);
    std::vector<BYTE> idRow(k, 0);
    for (int col = 0; col < k; col++) {
        int irow = -1, icol = -1;
        // Prefer the diagonal, then any non-zero element in an unused row and column.
        if (ipiv[col] != 1 && src[col * k + col] != 0) {
            irow = col;
            icol = col;
        } else {
            for (int row = 0; row < k && irow < 0; row++) {
                if (ipiv[row] == 1)
                    continue;
                for (int ix = 0; ix < k; ix++) {
                    if (ipiv[ix] == 0 && src[row * k + ix] != 0) {
                        irow = row;
                        icol = ix;
                        break;
                    }
                    if (ipiv[ix] > 1)
                        return false;
                }
            }
            if (irow < 0)
                return false;
        }
        ++ipiv[icol];
        if (irow != icol)
            for (int ix = 0; ix < k; ix++)
                std::swap(src[irow * k + ix], src[icol * k + ix]);
        indxr[col] = irow;
        indxc[col] = icol;
        BYTE* pivotRow = &src[icol * k];
        BYTE c = pivotRow[icol];
        if (c == 0)
            return false;
        if (c != 1) {
            c = g_gf.inverse[c];
            pivotRow[icol] = 1;
            for (int ix = 0; ix < k; ix++)
                pivotRow[ix] = GfMul(c, pivotRow[ix]);
        }
        idRow[icol] = 1;
        if (std::memcmp(pivotRow, idRow.data(), size_t(k)) != 0) {
            for (int ix = 0; ix < k; ix++) {
                if (ix == icol)
                    continue;
                BYTE* p = &src[ix * k];
                const BYTE f = p[icol];
                p[icol] = 0;
                GfAddMul(p, pivotRow, f, size_t(k));
            }
        }
        idRow[icol] = 0;
    }
    for (int col = k - 1; col >= 0; col--)
        if (indxr[col] != indxc[col])
            for (int row = 0; row < k; row++)
                std::swap(src[row * k + indxr[col]], src[row * k + indxc[col]]);
    return true;
}

#ifdef VELMO_FEC_X86
// The same sum with the two 16-entry nibble tables of the coefficient, 16 bytes a step.
__attribute__((target("ssse3"))) size_t AddMulSsse3(BYTE* dst, const BYTE* src, BYTE c, size_t size)
{
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(g_gf.lowNibble[c]));
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(g_gf.highNibble[c]));
    const __m128i mask = _mm_set1_epi8(0x0F);
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i pl = _mm_shuffle_epi8(lo, _mm_and_si128(s, mask));
        const __m128i ph = _mm_shuffle_epi8(hi, _mm_and_si128(_mm_srli_epi64(s, 4), mask));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        d = _mm_xor_si128(d, _mm_xor_si128(pl, ph));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), d);
    }
    return i;
}
#endif

// dst ^= c * src over `size` bytes.
void GfAddMul(BYTE* dst, const BYTE* src, BYTE c, size_t size)
{
    if (c == 0)
        return;
    size_t i = 0;
#ifdef VELMO_FEC_X86
    if (g_useSsse3 && g_vectorAllowed.load(std::memory_order_relaxed))
        i = AddMulSsse3(dst, src, c, size);
#endif
    const BYTE* row = g_gf.mul[c];
    for (; i + 16 <= size; i += 16) {
        dst[i + 0] ^= row[src[i + 0]];
        dst[i + 1] ^= row[src[i + 1]];
        dst[i + 2] ^= row[src[i + 2]];
        dst[i + 3] ^= row[src[i + 3]];
        dst[i + 4] ^= row[src[i + 4]];
        dst[i + 5] ^= row[src[i + 5]];
        dst[i + 6] ^= row[src[i + 6]];
        dst[i + 7] ^= row[src[i + 7]];
        dst[i + 8] ^= row[src[i + 8]];
        dst[i + 9] ^= row[src[i + 9]];
        dst[i + 10] ^= row[src[i + 10]];
        dst[i + 11] ^= row[src[i + 11]];
        dst[i + 12] ^= row[src[i + 12]];
        dst[i + 13] ^= row[src[i + 13]];
        dst[i + 14] ^= row[src[i + 14]];
        dst[i + 15] ^= row[src[i + 15]];
    }
    for (; i < size; i++)
        dst[i] ^= row[src[i]];
}

} // namespace

// ---- Code records -----------------------------------------------------------------------------------

CFecCode::CFecCode(WORD k, WORD n) : m_k(k), m_n(n), m_encMatrix(size_t(n) * k, 0)
{
    // Rows of the Vandermonde matrix: row 0 is (1, 0, ..., 0), row r has alpha^((r-1)c) in column c.
    std::vector<BYTE> tmp(size_t(n) * k, 0);
    tmp[0] = 1;
    for (int row = 0; row + 1 < n; row++)
        for (int col = 0; col < k; col++)
            tmp[size_t(row + 1) * k + col] = g_gf.exp[Modnn(row * col)];
    // Rows k..n-1 times the inverse of the top square make the code systematic.
    InvertMatrix(tmp.data(), k);
    for (int row = 0; row < n - k; row++) {
        const BYTE* a = &tmp[size_t(k + row) * k];
        BYTE* out = &m_encMatrix[size_t(k + row) * k];
        for (int col = 0; col < k; col++) {
            BYTE acc = 0;
            for (int i = 0; i < k; i++)
                acc ^= GfMul(a[i], tmp[size_t(i) * k + col]);
            out[col] = acc;
        }
    }
    for (int i = 0; i < k; i++)
        m_encMatrix[size_t(i) * k + i] = 1;
    m_magic = Magic();
}

CFecCode::~CFecCode()
{
    // A record whose magic does not match was overwritten: a fault of the program, not of its input.
    assert(m_magic == Magic());
}

DWORD CFecCode::Magic() const
{
    return FEC_MAGIC ^ m_k ^ m_n ^ static_cast<DWORD>(reinterpret_cast<uintptr_t>(m_encMatrix.data()));
}

// ---- ZfecAlgorithm ----------------------------------------------------------------------------------

ZfecAlgorithm::ZfecAlgorithm(WORD n, WORD k, DWORD symbolSize) : m_n(n), m_k(k), m_symbolSize(symbolSize)
{
    const DWORD key = CacheKey(n, k, symbolSize);
    CriticalSectionLock lock(CacheLock());
    BuildTables();
    CObjPtr<CFecCode>& slot = Cache()[key];
    if (!slot)
        slot = new CFecCode(k, n);
    m_code = slot;
}

bool ZfecAlgorithm::encode(const std::vector<const BYTE*>& data, const std::vector<BYTE*>& checks)
{
    try {
        if (data.size() != m_k || checks.size() != size_t(m_n - m_k))
            return false;
        for (const BYTE* p : data)
            if (!p)
                return false;
        for (BYTE* p : checks)
            if (!p)
                return false;
        const int count = m_n - m_k;
        for (int j = 0; j < count; j++) {
            m_outBlocks[j] = checks[j];
            std::memset(checks[j], 0, m_symbolSize);
        }
        for (size_t pos = 0; pos < m_symbolSize; pos += kStride) {
            const size_t len = std::min<size_t>(kStride, m_symbolSize - pos);
            for (int j = 0; j < count; j++) {
                const BYTE* row = m_code->Row(m_k + j);
                for (int c = 0; c < m_k; c++)
                    GfAddMul(m_outBlocks[j] + pos, data[c] + pos, row[c], len);
            }
        }
        return true;
    } catch (...) {
        LogWrite(ZFEC_LOG(LOG_EXCEPTION), u"Unknown exception in %s", u"ZfecAlgorithm::encode");
        return false;
    }
}

bool ZfecAlgorithm::decode(const std::vector<const BYTE*>& blocks, const std::vector<int>& indices,
                           const std::vector<BYTE*>& outputs, std::vector<int>& missing)
{
    const int k = m_k;
    const int n = m_n;
    if (blocks.size() != indices.size() || blocks.size() < size_t(k) || outputs.size() < size_t(n - k))
        return false;
    // The first k blocks are used: each must be a real block with its own number below n.
    bool seen[256] = {};
    for (int i = 0; i < k; i++) {
        const int idx = indices[i];
        if (!blocks[i] || idx < 0 || idx >= n || seen[idx])
            return false;
        seen[idx] = true;
        m_inBlocks[i] = blocks[i];
        m_inIndices[i] = idx;
    }
    for (int j = 0; j < n - k; j++)
        if (!outputs[j])
            return false;
    for (int j = 0; j < n - k; j++)
        std::memset(outputs[j], 0, m_symbolSize);

    // Every data block to its own position; check blocks fill the positions of the missing ones.
    for (int i = 0; i < k;) {
        const int idx = m_inIndices[i];
        if (idx >= k || idx == i) {
            i++;
        } else {
            std::swap(m_inBlocks[i], m_inBlocks[idx]);
            std::swap(m_inIndices[i], m_inIndices[idx]);
        }
    }

    m_decodeMatrix.assign(size_t(k) * k, 0);
    for (int i = 0; i < k; i++) {
        BYTE* row = &m_decodeMatrix[size_t(i) * k];
        if (m_inIndices[i] < k)
            row[i] = 1;
        else
            std::memcpy(row, m_code->Row(m_inIndices[i]), size_t(k));
    }
    if (!InvertMatrix(m_decodeMatrix.data(), k))
        return false;

    int outCount = 0;
    for (int i = 0; i < k; i++) {
        if (m_inIndices[i] < k)
            continue;
        m_srcIndices[outCount] = i;
        m_outBlocks[outCount] = outputs[outCount];
        outCount++;
    }
    for (size_t pos = 0; pos < m_symbolSize; pos += kStride) {
        const size_t len = std::min<size_t>(kStride, m_symbolSize - pos);
        for (int o = 0; o < outCount; o++) {
            const BYTE* row = &m_decodeMatrix[size_t(m_srcIndices[o]) * k];
            for (int j = 0; j < k; j++)
                GfAddMul(m_outBlocks[o] + pos, m_inBlocks[j] + pos, row[j], len);
        }
    }

    for (size_t i = size_t(k); i < indices.size(); i++)
        if (indices[i] >= 0 && indices[i] < n)
            seen[indices[i]] = true;
    missing.clear();
    for (int b = 0; b < n; b++)
        if (!seen[b])
            missing.push_back(b);
    return true;
}

ErrorCorrectionAlgorithm* CreateErrorCorrectionAlgorithm(int n, int k, DWORD symbolSize)
{
    if (n <= k || k < 1 || n > 255)
        return nullptr;
    return new ZfecAlgorithm(WORD(n), WORD(k), symbolSize);
}

void ReleaseFecCodes()
{
    std::map<DWORD, CObjPtr<CFecCode>> gone;
    {
        CriticalSectionLock lock(CacheLock());
        gone.swap(Cache());
    }
    // The records go here unless a live code still holds one; its last holder frees it then.
}

bool AllowFecVectorCode(bool allow)
{
    return g_vectorAllowed.exchange(allow);
}

size_t FecCodeCacheSize()
{
    CriticalSectionLock lock(CacheLock());
    return Cache().size();
}

