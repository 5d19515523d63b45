// Intrusive height-balanced (AVL) binary search tree.
//
// The tree object is a single root pointer. Elements embed a node header (left, right, parent,
// balance) followed by their key and are owned by whoever owns the tree: the tree never allocates
// or frees. Equal keys are allowed; a new element goes to the left of an equal one, and a search
// returns the first equal element met on the way down. There is no lock: the owner guards the tree.
//
// Number keys (any integral type) are compared as unsigned numbers. Wide-text keys are
// `const char16_t*` (or any text holder with `Ptr()` returning one, such as WStrRef), compared by
// UTF-16 code units as unsigned values; a null text counts as the empty text in comparisons.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Container::Impl {

// Raised for a null text key where the operation does not accept one (E_FAIL). Never returns.
[[noreturn]] void RaiseTreeFail();

// The key-independent part of the tree: linking, unlinking, rotations and walking.
class TreeEngRaw {
public:
    struct Node {
        Node* left = nullptr;
        Node* right = nullptr;
        Node* parent = nullptr;
        int32_t balance = 0; // height(right) - height(left)
    };

    TreeEngRaw() = default;
    TreeEngRaw(const TreeEngRaw&) = delete;
    TreeEngRaw& operator=(const TreeEngRaw&) = delete;
    // Nodes never point at the tree object, so the root may move to another tree object.
    TreeEngRaw(TreeEngRaw&& o) noexcept : m_root(o.m_root) { o.m_root = nullptr; }
    TreeEngRaw& operator=(TreeEngRaw&& o) noexcept
    {
        std::swap(m_root, o.m_root);
        return *this;
    }

    bool IsEmpty() const { return m_root == nullptr; }
    Node* Root() const { return m_root; }

    // Unlinks a node that is in this tree and rebalances. The node's header is cleared.
    void Remove(Node* node) noexcept;

    // Walks up from `node` after the height of one of its subtrees changed by one: `delta` is added
    // to its balance (+1 right grew / left shrank, -1 the opposite); `removing` tells whether heights
    // shrink (removal) or grow (insertion), which decides where the walk can stop.
    void Rebalance(Node* node, int32_t delta, bool removing) noexcept;

    // Compares two wide texts by code units from index `prefix`, which the caller knows to be
    // common to both; returns -1, 0 or 1 (a against b) and leaves in `prefix` the length of the
    // equal prefix. Null texts compare as empty.
    static int CompareKeys(const char16_t* a, const char16_t* b, size_t& prefix) noexcept;

    // In-order walking; null at either end.
    static Node* First(Node* root) noexcept;
    static Node* Last(Node* root) noexcept;
    static Node* Next(Node* node) noexcept;
    static Node* Prev(Node* node) noexcept;

    // Checks parent links and balances of the whole tree (heights recomputed). On a fault returns
    // false and, when `why` is given, describes it.
    bool CheckLinks(std::string* why = nullptr) const;

protected:
    // Makes `node` the root of an empty tree.
    void LinkRoot(Node* node) noexcept;
    // Links `node` as a leaf under `parent` (on its right when `right`) and rebalances.
    void LinkLeaf(Node* parent, Node* node, bool right) noexcept;

    Node* m_root = nullptr;

private:
    void ReplaceChild(Node* parent, Node* oldChild, Node* newChild) noexcept;
    // Rotates at a node whose balance is +2 or -2; returns the new top of the subtree and sets
    // `heightKept` when the subtree's height is the same as before the rotation.
    Node* Rotate(Node* node, bool& heightKept) noexcept;
};

template <class K>
concept TreeNumberKey = std::integral<K>;

template <class K>
concept TreeTextKey = std::is_convertible_v<const K&, const char16_t*> || requires(const K& k) {
    { k.Ptr() } -> std::convertible_to<const char16_t*>;
};

// The raw text of a text key (may be null).
template <TreeTextKey K>
const char16_t* TreeKeyText(const K& key) noexcept
{
    if constexpr (std::is_convertible_v<const K&, const char16_t*>)
        return key;
    else
        return key.Ptr();
}

// A tree whose elements carry a key of type `Key` directly after the node header.
template <class Key>
class TreeEngBase : public TreeEngRaw {
public:
    struct Node : TreeEngRaw::Node {
        Key key{};
    };

    Node* Root() const { return Cast(m_root); }

    // ---- number keys ----

    // Inserts an element; equal keys go to the left of existing ones.
    void Insert(Node* node) noexcept
        requires TreeNumberKey<Key>
    {
        if (!m_root) {
            LinkRoot(node);
            return;
        }
        const auto k = Unsigned(node->key);
        TreeEngRaw::Node* cur = m_root;
        for (;;) {
            const bool right = Unsigned(Cast(cur)->key) < k;
            TreeEngRaw::Node* next = right ? cur->right : cur->left;
            if (!next) {
                LinkLeaf(cur, node, right);
                return;
            }
            cur = next;
        }
    }

    // The first element with this key met on the way down, or null.
    Node* Find(Key key) const noexcept
        requires TreeNumberKey<Key>
    {
        const auto k = Unsigned(key);
        for (TreeEngRaw::Node* cur = m_root; cur;) {
            const auto ck = Unsigned(Cast(cur)->key);
            if (ck == k)
                return Cast(cur);
            cur = ck < k ? cur->right : cur->left;
        }
        return nullptr;
    }

    // ---- wide-text keys ----

    // Inserts an element by its text; equal texts go to the left of existing ones. A null text is
    // accepted only as the first element (it then counts as the empty text); on a tree that is not
    // empty it raises E_FAIL.
    void InsertNamed(Node* node)
        requires TreeTextKey<Key>
    {
        if (!m_root) {
            LinkRoot(node);
            return;
        }
        const char16_t* text = TreeKeyText(node->key);
        if (!text)
            RaiseTreeFail();
        // Prefix lengths shared with the nearest smaller and nearest greater element met so far:
        // everything below both shares at least the shorter one, so comparisons start there.
        size_t withSmaller = 0, withGreater = 0;
        TreeEngRaw::Node* cur = m_root;
        for (;;) {
            size_t prefix = std::min(withSmaller, withGreater);
            const bool right = CompareKeys(TreeKeyText(Cast(cur)->key), text, prefix) < 0;
            (right ? withSmaller : withGreater) = prefix;
            TreeEngRaw::Node* next = right ? cur->right : cur->left;
            if (!next) {
                LinkLeaf(cur, node, right);
                return;
            }
            cur = next;
        }
    }

    // The element whose text equals `text` (null searched as empty), or null.
    Node* FindByName(const char16_t* text) const noexcept
        requires TreeTextKey<Key>
    {
        if (!text)
            text = u"";
        size_t withSmaller = 0, withGreater = 0;
        for (TreeEngRaw::Node* cur = m_root; cur;) {
            size_t prefix = std::min(withSmaller, withGreater);
            const int c = CompareKeys(TreeKeyText(Cast(cur)->key), text, prefix);
            if (c == 0)
                return Cast(cur);
            if (c < 0) {
                withSmaller = prefix;
                cur = cur->right;
            } else {
                withGreater = prefix;
                cur = cur->left;
            }
        }
        return nullptr;
    }

    // The element whose text equals the text of `key`, or null. A null text on a tree that is not
    // empty raises E_FAIL.
    Node* FindNamed(const Key& key) const
        requires TreeTextKey<Key>
    {
        const char16_t* text = TreeKeyText(key);
        if (!m_root)
            return nullptr;
        if (!text)
            RaiseTreeFail();
        return FindByName(text);
    }

    // ---- walking ----

    Node* First() const noexcept { return Cast(TreeEngRaw::First(m_root)); }
    Node* Last() const noexcept { return Cast(TreeEngRaw::Last(m_root)); }
    static Node* Next(Node* node) noexcept { return Cast(TreeEngRaw::Next(node)); }
    static Node* Prev(Node* node) noexcept { return Cast(TreeEngRaw::Prev(node)); }

    // Debug check: links and balances, plus keys in non-decreasing order.
    bool Validate(std::string* why = nullptr) const
    {
        if (!CheckLinks(why))
            return false;
        Node* prev = nullptr;
        for (Node* n = First(); n; prev = n, n = Next(n)) {
            if (prev && KeyLess(n->key, prev->key)) {
                if (why)
                    *why = "keys out of order";
                return false;
            }
        }
        return true;
    }

private:
    static Node* Cast(TreeEngRaw::Node* n) noexcept { return static_cast<Node*>(n); }

    static auto Unsigned(Key k) noexcept
        requires TreeNumberKey<Key>
    {
        return static_cast<std::make_unsigned_t<Key>>(k);
    }

    static bool KeyLess(const Key& a, const Key& b) noexcept
    {
        if constexpr (TreeNumberKey<Key>) {
            return Unsigned(a) < Unsigned(b);
        } else {
            static_assert(TreeTextKey<Key>, "tree keys are integral numbers or wide texts");
            size_t prefix = 0;
            return CompareKeys(TreeKeyText(a), TreeKeyText(b), prefix) < 0;
        }
    }
};

} // namespace Container::Impl

// The everyday name of the tree.
template <class Key>
using AvlTree = Container::Impl::TreeEngBase<Key>;
