#include "runtime/AvlTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Container::Impl::TreeEngBase;
using Container::Impl::TreeEngRaw;

using NumTree = AvlTree<uint32_t>;
using NumNode = NumTree::Node;
using TextTree = AvlTree<const char16_t*>;
using TextNode = TextTree::Node;

int Height(const TreeEngRaw::Node* n)
{
    return n ? 1 + std::max(Height(n->left), Height(n->right)) : 0;
}

template <class Tree>
void ExpectValid(const Tree& tree)
{
    std::string why;
    ASSERT_TRUE(tree.Validate(&why)) << why;
}

template <class Tree>
std::vector<typename Tree::Node*> InOrder(const Tree& tree)
{
    std::vector<typename Tree::Node*> out;
    for (auto* n = tree.First(); n; n = Tree::Next(n))
        out.push_back(n);
    return out;
}

template <class Tree>
std::vector<typename Tree::Node*> ReverseOrder(const Tree& tree)
{
    std::vector<typename Tree::Node*> out;
    for (auto* n = tree.Last(); n; n = Tree::Prev(n))
        out.insert(out.begin(), n);
    return out;
}

// Random inserts and removals against a multimap in which a new element goes before its equals,
// as the tree places it. Keys span the whole unsigned range and repeat often.
TEST(AvlTree, RandomInsertRemoveMatchesOrderedModel)
{
    std::mt19937 rng(20240611);
    std::deque<NumNode> storage(600);
    std::vector<NumNode*> outside, inside;
    for (auto& n : storage)
        outside.push_back(&n);
    std::multimap<uint32_t, NumNode*> model;
    NumTree tree;
    const uint32_t keys[] = {0u, 1u, 7u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};

    for (int step = 0; step < 6000; ++step) {
        const bool insert = !outside.empty() && (inside.empty() || rng() % 100 < (step < 3000 ? 65 : 40));
        if (insert) {
            const size_t i = rng() % outside.size();
            NumNode* n = outside[i];
            outside.erase(outside.begin() + i);
            n->key = rng() % 2 ? keys[rng() % std::size(keys)] : static_cast<uint32_t>(rng() % 64) << 26;
            n->balance = 7; // insertion must reset the header
            tree.Insert(n);
            model.emplace_hint(model.lower_bound(n->key), n->key, n);
            inside.push_back(n);
        } else {
            const size_t i = rng() % inside.size();
            NumNode* n = inside[i];
            inside.erase(inside.begin() + i);
            tree.Remove(n);
            EXPECT_EQ(n->parent, nullptr);
            auto [lo, hi] = model.equal_range(n->key);
            model.erase(std::find_if(lo, hi, [&](auto& kv) { return kv.second == n; }));
            outside.push_back(n);
        }
        ExpectValid(tree);
        std::vector<NumNode*> expect;
        for (auto& kv : model)
            expect.push_back(kv.second);
        ASSERT_EQ(InOrder(tree), expect) << "step " << step;
        ASSERT_EQ(ReverseOrder(tree), expect) << "step " << step;
        const uint32_t probe = rng() % 2 ? keys[rng() % std::size(keys)] : static_cast<uint32_t>(rng() % 64) << 26;
        NumNode* found = tree.Find(probe);
        ASSERT_EQ(found != nullptr, model.count(probe) != 0) << "step " << step;
        if (found) {
            EXPECT_EQ(found->key, probe);
        }
    }
    while (!inside.empty()) {
        tree.Remove(inside.back());
        inside.pop_back();
        ExpectValid(tree);
    }
    EXPECT_TRUE(tree.IsEmpty());
}

TEST(AvlTree, EqualKeysGoLeftOfExistingOnes)
{
    std::vector<NumNode> nodes(9);
    NumTree tree;
    for (auto& n : nodes) {
        n.key = 5;
        tree.Insert(&n);
    }
    ExpectValid(tree);
    auto order = InOrder(tree);
    ASSERT_EQ(order.size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(order[i], &nodes[nodes.size() - 1 - i]) << i; // newest first
    // The search stops at the first equal element on the way down: the root here.
    EXPECT_EQ(tree.Find(5), tree.Root());
    EXPECT_EQ(tree.Find(4), nullptr);
}

TEST(AvlTree, KeysCompareAsUnsignedNumbers)
{
    {
        const uint32_t keys[] = {0x80000000u, 1u, 0xFFFFFFFFu, 0u, 0x7FFFFFFFu};
        std::vector<NumNode> nodes(std::size(keys));
        NumTree tree;
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].key = keys[i];
            tree.Insert(&nodes[i]);
        }
        std::vector<uint32_t> got;
        for (auto* n : InOrder(tree))
            got.push_back(n->key);
        EXPECT_EQ(got, (std::vector<uint32_t>{0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}));
        for (uint32_t k : keys)
            EXPECT_EQ(tree.Find(k)->key, k);
    }
    {
        // A signed key is still ordered as an unsigned number: -1 sorts last.
        std::vector<AvlTree<int32_t>::Node> nodes(3);
        AvlTree<int32_t> tree;
        const int32_t keys[] = {-1, 1, INT32_MIN};
        for (size_t i = 0; i < 3; ++i) {
            nodes[i].key = keys[i];
            tree.Insert(&nodes[i]);
        }
        std::vector<int32_t> got;
        for (auto* n : InOrder(tree))
            got.push_back(n->key);
        EXPECT_EQ(got, (std::vector<int32_t>{1, INT32_MIN, -1}));
        EXPECT_EQ(tree.Find(INT32_MIN), &nodes[2]);
    }
    {
        // Pointer-sized keys keep all their bits.
        std::vector<AvlTree<uintptr_t>::Node> nodes(3);
        AvlTree<uintptr_t> tree;
        const uintptr_t keys[] = {uintptr_t{1} << 40, 0x80000000u, (uintptr_t{1} << 40) + 0x80000000u};
        for (size_t i = 0; i < 3; ++i) {
            nodes[i].key = keys[i];
            tree.Insert(&nodes[i]);
        }
        EXPECT_EQ(InOrder(tree), (std::vector<AvlTree<uintptr_t>::Node*>{&nodes[1], &nodes[0], &nodes[2]}));
        EXPECT_EQ(tree.Find(0x80000000u), &nodes[1]);
        EXPECT_EQ(tree.Find(uintptr_t{1} << 40), &nodes[0]);
    }
}

TEST(AvlTree, AscendingAndDescendingInsertionsStayPerfectlyBalanced)
{
    for (bool ascending : {true, false}) {
        std::vector<NumNode> nodes(1023);
        NumTree tree;
        for (uint32_t i = 0; i < nodes.size(); ++i) {
            nodes[i].key = ascending ? i : 5000 - i;
            tree.Insert(&nodes[i]);
        }
        ExpectValid(tree);
        EXPECT_EQ(Height(tree.Root()), 10) << ascending;
    }
}

TEST(AvlTree, RemovesRootLeafAndTwoChildNodes)
{
    // A one-element tree becomes empty.
    {
        NumNode a;
        a.key = 3;
        NumTree tree;
        tree.Insert(&a);
        tree.Remove(&a);
        EXPECT_TRUE(tree.IsEmpty());
        EXPECT_EQ(tree.First(), nullptr);
    }

    // 4 / (2: 1 3) (6: 5 7): a perfect tree of seven.
    std::vector<NumNode> nodes(8);
    NumTree tree;
    for (uint32_t k : {4u, 2u, 6u, 1u, 3u, 5u, 7u}) {
        nodes[k].key = k;
        tree.Insert(&nodes[k]);
    }
    ASSERT_EQ(tree.Root(), &nodes[4]);

    // The root's successor is a leaf deep in the right subtree: it moves up into the root's place.
    tree.Remove(&nodes[4]);
    ExpectValid(tree);
    EXPECT_EQ(tree.Root(), &nodes[5]);
    EXPECT_EQ(nodes[5].left, &nodes[2]);
    EXPECT_EQ(nodes[5].right, &nodes[6]);
    EXPECT_EQ(nodes[5].parent, nullptr);
    EXPECT_EQ(nodes[6].left, nullptr);

    // Two children whose successor is the direct right child.
    tree.Remove(&nodes[2]);
    ExpectValid(tree);
    EXPECT_EQ(nodes[5].left, &nodes[3]);
    EXPECT_EQ(nodes[3].left, &nodes[1]);
    EXPECT_EQ(nodes[3].right, nullptr);

    // A leaf whose removal unbalances its grandparent: 5 / (3: 1) (6: 7) minus 7 is fine, minus
    // 6 then leaves the left side two higher and the root rotates.
    tree.Remove(&nodes[7]);
    ExpectValid(tree);
    tree.Remove(&nodes[6]);
    ExpectValid(tree);
    EXPECT_EQ(tree.Root(), &nodes[3]);
    EXPECT_EQ(InOrder(tree), (std::vector<NumNode*>{&nodes[1], &nodes[3], &nodes[5]}));
}

TEST(AvlTree, CompareKeysReportsOrderAndEqualPrefix)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        size_t start;
        int result;
        size_t prefix;
    };
    const Case cases[] = {
        {u"abc", u"abd", 0, -1, 2},   {u"abd", u"abc", 2, 1, 2},     {u"abc", u"abc", 1, 0, 3},
        {u"ab", u"abc", 0, -1, 2},    {u"abc", u"ab", 0, 1, 2},      {nullptr, u"", 0, 0, 0},
        {nullptr, u"a", 0, -1, 0},    {u"a", nullptr, 0, 1, 0},      {nullptr, nullptr, 0, 0, 0},
        {u"\u8000", u"\u7FFF", 0, 1, 0}, {u"x\uFFFF", u"xa", 1, 1, 1},
    };
    for (const Case& c : cases) {
        size_t prefix = c.start;
        EXPECT_EQ(TreeEngRaw::CompareKeys(c.a, c.b, prefix), c.result);
        EXPECT_EQ(prefix, c.prefix);
    }
}

TEST(AvlTree, FindByNameAmongTextsSharingAPrefix)
{
    const char16_t* texts[] = {u"request", u"req", u"requesu", u"requests", u"reply", u"", u"request"};
    std::vector<TextNode> nodes(std::size(texts));
    TextTree tree;
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].key = texts[i];
        tree.InsertNamed(&nodes[i]);
    }
    ExpectValid(tree);
    for (const char16_t* t : {u"request", u"req", u"requesu", u"requests", u"reply", u""}) {
        TextNode* n = tree.FindByName(t);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(std::u16string(n->key), t);
    }
    EXPECT_EQ(tree.FindByName(nullptr), &nodes[5]);
    for (const char16_t* t : {u"requestx", u"re", u"requesta", u"requess", u"replies"})
        EXPECT_EQ(tree.FindByName(t), nullptr);
    // The later "request" sits left of the first one.
    auto order = InOrder(tree);
    auto first = std::find(order.begin(), order.end(), &nodes[0]);
    ASSERT_NE(first, order.begin());
    EXPECT_EQ(*(first - 1), &nodes[6]);
}

TEST(AvlTree, NullTextKeys)
{
    // A null key is welcome as the first element and then matches the empty text.
    TextNode root, other;
    root.key = nullptr;
    other.key = u"a";
    TextTree tree;
    EXPECT_EQ(tree.FindNamed(nullptr), nullptr);
    tree.InsertNamed(&root);
    tree.InsertNamed(&other);
    EXPECT_EQ(tree.FindByName(u""), &root);
    EXPECT_EQ(tree.FindByName(nullptr), &root);
    EXPECT_EQ(tree.FindNamed(u""), &root);

    // Elsewhere a null key is refused.
    TextNode late;
    late.key = nullptr;
    EXPECT_ANY_THROW(tree.InsertNamed(&late));
    EXPECT_ANY_THROW(tree.FindNamed(nullptr));
    ExpectValid(tree);
    EXPECT_EQ(InOrder(tree), (std::vector<TextNode*>{&root, &other}));
}

// A text holder in the manner of the runtime's reference-counted texts.
struct TextRef {
    const char16_t* text = nullptr;
    const char16_t* Ptr() const { return text; }
};

TEST(AvlTree, TextHolderKeys)
{
    std::vector<AvlTree<TextRef>::Node> nodes(3);
    AvlTree<TextRef> tree;
    const char16_t* texts[] = {u"bind_1", u"auth-d", u"aut12"};
    for (size_t i = 0; i < 3; ++i) {
        nodes[i].key.text = texts[i];
        tree.InsertNamed(&nodes[i]);
    }
    ExpectValid(tree);
    EXPECT_EQ(tree.FindNamed(TextRef{u"auth-d"}), &nodes[1]);
    EXPECT_EQ(tree.FindByName(u"aut12"), &nodes[2]);
    EXPECT_EQ(tree.FindNamed(TextRef{u"aut1"}), nullptr);
    EXPECT_ANY_THROW(tree.FindNamed(TextRef{}));
}

// Every short text over a small alphabet, inserted and removed at random: FindByName must agree
// with a plain scan of the elements, whatever prefixes they share.
TEST(AvlTree, FindByNameAgreesWithLinearSearch)
{
    std::vector<std::u16string> universe{u""};
    for (size_t begin = 0, len = 0; len < 5; ++len) {
        const size_t end = universe.size();
        for (size_t i = begin; i < end; ++i)
            for (char16_t c : {u'a', u'b', u'\uFFFF'})
                universe.push_back(universe[i] + c);
        begin = end;
    }
    std::mt19937 rng(7);
    std::vector<std::u16string> texts(400);
    std::deque<TextNode> nodes(texts.size());
    std::vector<size_t> inside;
    TextTree tree;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < texts.size(); ++i) {
            if (std::find(inside.begin(), inside.end(), i) != inside.end())
                continue;
            if (rng() % 2) {
                texts[i] = universe[rng() % 64 < 32 ? rng() % 40 : rng() % universe.size()];
                nodes[i].key = texts[i].c_str();
                tree.InsertNamed(&nodes[i]);
                inside.push_back(i);
            }
        }
        for (size_t r = inside.size() / 3; r > 0; --r) {
            const size_t j = rng() % inside.size();
            tree.Remove(&nodes[inside[j]]);
            inside.erase(inside.begin() + j);
        }
        ExpectValid(tree);
        for (const auto& probe : universe) {
            const bool present = std::any_of(inside.begin(), inside.end(), [&](size_t i) { return texts[i] == probe; });
            TextNode* found = tree.FindByName(probe.c_str());
            ASSERT_EQ(found != nullptr, present) << round;
            if (found) {
                EXPECT_EQ(std::u16string(found->key), probe);
            }
        }
    }
}

} // namespace
