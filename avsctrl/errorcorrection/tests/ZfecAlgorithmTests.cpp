#include "avsctrl/errorcorrection/ZfecAlgorithm.h"

#include "avsctrl/errorcorrection/tests/ZfecPeer.h"
#include "testing/TestThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>

namespace {

using testsupport::Block;
using testsupport::ZfecPeer;

std::vector<Block> RandomBlocks(std::mt19937& rng, int count, size_t size)
{
    std::vector<Block> out(count, Block(size));
    for (auto& b : out)
        for (auto& c : b)
            c = BYTE(rng());
    return out;
}

std::vector<const BYTE*> In(const std::vector<Block>& blocks)
{
    std::vector<const BYTE*> p;
    for (auto& b : blocks)
        p.push_back(b.data());
    return p;
}

std::vector<BYTE*> Out(std::vector<Block>& blocks)
{
    std::vector<BYTE*> p;
    for (auto& b : blocks)
        p.push_back(b.data());
    return p;
}

std::unique_ptr<ErrorCorrectionAlgorithm> Make(int n, int k, DWORD size)
{
    return std::unique_ptr<ErrorCorrectionAlgorithm>(CreateErrorCorrectionAlgorithm(n, k, size));
}

// Encodes `data` with our code: the check blocks.
std::vector<Block> OurChecks(ErrorCorrectionAlgorithm& code, int k, int n, const std::vector<Block>& data)
{
    std::vector<Block> checks(n - k, Block(data[0].size()));
    EXPECT_TRUE(code.encode(In(data), Out(checks)));
    return checks;
}

struct CodeCase {
    int k, n;
    size_t size;
};

TEST(ZfecAlgorithm, BlocksEqualZfecLibraryBothWays)
{
    ZfecPeer zfec;
    ASSERT_TRUE(zfec.Ok());
    std::mt19937 rng(31);
    const CodeCase cases[] = {{8, 10, 2025}, {1, 2, 1}, {20, 40, 548}, {5, 7, 100}, {3, 9, 8193}, {128, 255, 24}};
    // The vector form (where the processor has it) and the table form give the same bytes.
    struct RestoreVector {
        ~RestoreVector() { AllowFecVectorCode(true); }
    } restore;
    for (bool vector : {true, false}) {
        AllowFecVectorCode(vector);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "k=" << c.k << " n=" << c.n << " size=" << c.size
                                            << (vector ? " vector form" : " table form"));
            auto data = RandomBlocks(rng, c.k, c.size);
            auto code = Make(c.n, c.k, DWORD(c.size));
            ASSERT_TRUE(code);
            auto ours = OurChecks(*code, c.k, c.n, data);
            auto theirs = zfec.Encode(c.k, c.n, data);
            ASSERT_EQ(theirs.size(), size_t(c.n - c.k));
            for (int j = 0; j < c.n - c.k; j++)
                EXPECT_EQ(ours[j], theirs[j]) << "check block " << c.k + j;

            std::vector<Block> all = data;
            all.insert(all.end(), theirs.begin(), theirs.end());
            for (int trial = 0; trial < 4; trial++) {
                // k blocks of the n, in a random order; the first trial drops as many data blocks as it can.
                std::vector<int> nums(c.n);
                for (int i = 0; i < c.n; i++)
                    nums[i] = i;
                if (trial == 0)
                    std::rotate(nums.begin(), nums.begin() + std::min(c.n - c.k, c.k), nums.end());
                else
                    std::shuffle(nums.begin(), nums.end(), rng);
                nums.resize(c.k);
                std::vector<Block> given;
                for (int b : nums)
                    given.push_back(all[b]);

                std::vector<Block> outputs(c.n - c.k, Block(c.size, 0xEE));
                std::vector<int> missing;
                ASSERT_TRUE(code->decode(In(given), nums, Out(outputs), missing));
                size_t next = 0;
                for (int b : missing) {
                    if (b >= c.k)
                        break;
                    EXPECT_EQ(outputs[next++], data[b]) << "restored block " << b;
                }
                // zfec restores the same data from the same subset (it sorts by its own rules).
                auto restored = zfec.Decode(c.k, c.n, nums, given);
                ASSERT_EQ(restored.size(), size_t(c.k));
                for (int i = 0; i < c.k; i++)
                    EXPECT_EQ(restored[i], data[i]);
            }
        }
    }
}

// k = 8, n = 10, 16-byte blocks: data block i holds bytes i*16 .. i*16+15.
struct Fixture8of10 {
    std::unique_ptr<ErrorCorrectionAlgorithm> code = Make(10, 8, 16);
    std::vector<Block> data, all;
    Fixture8of10()
    {
        for (int i = 0; i < 8; i++) {
            Block b(16);
            for (int j = 0; j < 16; j++)
                b[j] = BYTE(i * 16 + j);
            data.push_back(b);
        }
        all = data;
        auto checks = OurChecks(*code, 8, 10, data);
        all.insert(all.end(), checks.begin(), checks.end());
    }
    std::vector<Block> Pick(const std::vector<int>& nums) const
    {
        std::vector<Block> out;
        for (int b : nums)
            out.push_back(all[b]);
        return out;
    }
};

TEST(ZfecAlgorithm, DecodeRestoresMissingDataInAnyInputOrder)
{
    Fixture8of10 f;
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 4, 5, 6, 7, 9}, {5, 9, 0, 7, 2, 1, 6, 4}};
    for (const auto& nums : orders) {
        std::vector<Block> outputs(2, Block(16, 0xEE));
        std::vector<int> missing;
        auto given = f.Pick(nums);
        ASSERT_TRUE(f.code->decode(In(given), nums, Out(outputs), missing));
        EXPECT_EQ(outputs[0], f.data[3]);
        EXPECT_EQ(outputs[1], Block(16, 0)); // zero-filled, unused
        EXPECT_EQ(missing, (std::vector<int>{3, 8}));
    }
    // Two data blocks missing: both restored, ascending; extra blocks after the first k are not used.
    std::vector<int> nums = {8, 0, 1, 2, 9, 4, 5, 7, 3};
    auto given = f.Pick(nums);
    std::vector<Block> outputs(2, Block(16));
    std::vector<int> missing;
    ASSERT_TRUE(f.code->decode(In(given), nums, Out(outputs), missing));
    EXPECT_EQ(outputs[0], f.data[3]);
    EXPECT_EQ(outputs[1], f.data[6]);
    EXPECT_EQ(missing, (std::vector<int>{6}));
}

TEST(ZfecAlgorithm, RefusedDecodeWritesNothing)
{
    Fixture8of10 f;
    struct Case {
        const char* what;
        std::vector<int> nums;
        size_t blockCount; // blocks handed in (may differ from the numbers)
        size_t outputs;
    };
    const Case cases[] = {
        {"seven blocks for k = 8", {0, 1, 2, 4, 5, 6, 7}, 7, 2},
        {"blocks and numbers differ", {0, 1, 2, 3, 4, 5, 6, 7}, 7, 2},
        {"one output for two checks", {0, 1, 2, 4, 5, 6, 7, 9}, 8, 1},
        {"a number given twice", {1, 1, 2, 3, 4, 5, 6, 7}, 8, 2},
        {"a number past n", {0, 1, 2, 3, 4, 5, 6, 10}, 8, 2},
        {"a negative number", {0, 1, 2, 3, 4, 5, 6, -1}, 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Block> given;
        for (size_t i = 0; i < c.blockCount; i++)
            given.push_back(f.all[std::clamp(c.nums[i], 0, 9)]);
        std::vector<Block> outputs(c.outputs, Block(16, 0xAB));
        std::vector<int> missing = {42};
        EXPECT_FALSE(f.code->decode(In(given), c.nums, Out(outputs), missing));
        for (auto& o : outputs)
            EXPECT_EQ(o, Block(16, 0xAB));
        EXPECT_EQ(missing, std::vector<int>{42});
    }
    // Encode refuses lists of the wrong length.
    std::vector<Block> checks(2, Block(16, 0xAB));
    auto data7 = f.data;
    data7.pop_back();
    EXPECT_FALSE(f.code->encode(In(data7), Out(checks)));
    checks.pop_back();
    EXPECT_FALSE(f.code->encode(In(f.data), Out(checks)));
    EXPECT_EQ(checks[0], Block(16, 0xAB));
}

TEST(ZfecAlgorithm, CreationRefusesCodesWithoutCheckBlocks)
{
    const int refused[][2] = {{8, 8}, {7, 8}, {1, 0}, {256, 8}, {0, 0}};
    for (auto& nk : refused)
        EXPECT_EQ(Make(nk[0], nk[1], 16), nullptr) << nk[0] << "," << nk[1];
    EXPECT_NE(Make(255, 1, 16), nullptr);
    EXPECT_NE(Make(2, 1, 16), nullptr);
}

TEST(ZfecAlgorithm, SameKeySharesOneRecordUntilReleased)
{
    ReleaseFecCodes();
    auto a = std::make_unique<ZfecAlgorithm>(10, 8, 2025);
    auto b = std::make_unique<ZfecAlgorithm>(10, 8, 2025);
    auto c = std::make_unique<ZfecAlgorithm>(10, 8, 548); // another low byte of the size: its own key
    EXPECT_EQ(a->GetCode(), b->GetCode());
    EXPECT_NE(a->GetCode(), c->GetCode());
    EXPECT_EQ(a->GetCode()->Matrix(), c->GetCode()->Matrix());
    EXPECT_EQ(FecCodeCacheSize(), 2u);
    EXPECT_EQ(ZfecAlgorithm::CacheKey(10, 8, 2025), ((10u << 8 | 8u) << 16) | (2025u & 0xFF));

    ReleaseFecCodes();
    EXPECT_EQ(FecCodeCacheSize(), 0u);
    // A code made before the release keeps working on its own record.
    std::vector<Block> data(8, Block(2025, 7)), checks(2, Block(2025));
    EXPECT_TRUE(a->encode(In(data), Out(checks)));
    auto d = std::make_unique<ZfecAlgorithm>(10, 8, 2025);
    EXPECT_NE(d->GetCode(), a->GetCode());
    EXPECT_EQ(d->GetCode()->Matrix(), a->GetCode()->Matrix());
}

TEST(XorParity, ComputesAndUndoesXorOfTwoToFiveBuffers)
{
    std::mt19937 rng(5);
    for (DWORD length : {1u, 7u, 15u, 80u, 548u}) {
        auto in = RandomBlocks(rng, 5, length);
        for (int count = 2; count <= 5; count++) {
            SCOPED_TRACE(testing::Message() << "length " << length << " count " << count);
            Block out(length + 1, 0xCD);
            XorParity x{count, {}, length, out.data()};
            for (int i = 0; i < count; i++)
                x.inputs[i] = in[i].data();
            ASSERT_TRUE(x.Compute());
            for (DWORD j = 0; j < length; j++) {
                BYTE e = 0;
                for (int i = 0; i < count; i++)
                    e ^= in[i][j];
                ASSERT_EQ(out[j], e) << j;
            }
            EXPECT_EQ(out[length], 0xCD); // never past the length
            // The XOR with all inputs but the first gives the first back.
            Block back(length);
            XorParity y{count, {out.data()}, length, back.data()};
            for (int i = 1; i < count; i++)
                y.inputs[i] = in[i].data();
            ASSERT_TRUE(y.Compute());
            EXPECT_EQ(back, in[0]);
            // In place: the output may be the first input.
            Block inPlace = out;
            XorParity z{count, {inPlace.data()}, length, inPlace.data()};
            for (int i = 1; i < count; i++)
                z.inputs[i] = in[i].data();
            ASSERT_TRUE(z.Compute());
            EXPECT_TRUE(std::equal(in[0].begin(), in[0].end(), inPlace.begin()));
        }
    }
    Block a(8, 1), out(8, 0xCD);
    for (int count : {0, 1, 6}) {
        XorParity x{count, {a.data(), a.data(), a.data(), a.data(), a.data()}, 8, out.data()};
        EXPECT_FALSE(x.Compute()) << count;
    }
    EXPECT_EQ(out, Block(8, 0xCD));
}

// The media-session client releases the codes while the embedded server's decoders still run.
TEST(ZfecAlgorithm, ReleaseWhileAnotherThreadDecodesIsSafe)
{
    std::atomic<bool> failed{false};
    std::atomic<int> rounds{0};
    HANDLE worker = testing_threads::StartThread([&] {
        Fixture8of10 f;
        const std::vector<int> nums = {0, 1, 2, 4, 5, 6, 7, 9};
        auto given = f.Pick(nums);
        for (int i = 0; i < 300; i++) {
            std::vector<Block> outputs(2, Block(16));
            std::vector<int> missing;
            if (!f.code->decode(In(given), nums, Out(outputs), missing) || outputs[0] != f.data[3])
                failed = true;
            if (i % 10 == 0) // a fresh code now and then, looked up in the cache the other thread empties
                f.code = Make(10, 8, 16);
            rounds++;
        }
    });
    ASSERT_NE(worker, nullptr);
    for (int i = 0; i < 300; i++) {
        ReleaseFecCodes();
        auto other = Make(12, 8, 16);
        ASSERT_TRUE(other);
    }
    ASSERT_EQ(WaitForSingleObject(worker, testsupport::kWaitLimitMs), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_FALSE(failed);
    EXPECT_EQ(rounds, 300);
}

} // namespace
