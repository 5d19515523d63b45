#include "runtime/AvlTree.h"

#include "runtime/SysUtilsException.h"

namespace Container::Impl {

void RaiseTreeFail()
{
    SYSUtils::RaiseHResult(E_FAIL);
}

void TreeEngRaw::LinkRoot(Node* node) noexcept
{
    node->left = node->right = node->parent = nullptr;
    node->balance = 0;
    m_root = node;
}

void TreeEngRaw::LinkLeaf(Node* parent, Node* node, bool right) noexcept
{
    node->left = node->right = nullptr;
    node->parent = parent;
    node->balance = 0;
    (right ? parent->right : parent->left) = node;
    Rebalance(parent, right ? +1 : -1, false);
}

void TreeEngRaw::ReplaceChild(Node* parent, Node* oldChild, Node* newChild) noexcept
{
    if (!parent)
        m_root = newChild;
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

TreeEngRaw::Node* TreeEngRaw::Rotate(Node* n, bool& heightKept) noexcept
{
    Node* const parent = n->parent;
    Node* top;
    heightKept = false;
    if (n->balance > 0) {
        Node* r = n->right;
        if (r->balance >= 0) {
            // Single rotation to the left.
            n->right = r->left;
            if (r->left)
                r->left->parent = n;
            r->left = n;
            n->parent = r;
            if (r->balance == 0) { // only after a removal
                n->balance = +1;
                r->balance = -1;
                heightKept = true;
            } else {
                n->balance = 0;
                r->balance = 0;
            }
            top = r;
        } else {
            // Double rotation: right at r, then left at n.
            Node* rl = r->left;
            n->right = rl->left;
            if (rl->left)
                rl->left->parent = n;
            r->left = rl->right;
            if (rl->right)
                rl->right->parent = r;
            rl->left = n;
            n->parent = rl;
            rl->right = r;
            r->parent = rl;
            n->balance = rl->balance > 0 ? -1 : 0;
            r->balance = rl->balance < 0 ? +1 : 0;
            rl->balance = 0;
            top = rl;
        }
    } else {
        Node* l = n->left;
        if (l->balance <= 0) {
            // Single rotation to the right.
            n->left = l->right;
            if (l->right)
                l->right->parent = n;
            l->right = n;
            n->parent = l;
            if (l->balance == 0) {
                n->balance = -1;
                l->balance = +1;
                heightKept = true;
            } else {
                n->balance = 0;
                l->balance = 0;
            }
            top = l;
        } else {
            // Double rotation: left at l, then right at n.
            Node* lr = l->right;
            n->left = lr->right;
            if (lr->right)
                lr->right->parent = n;
            l->right = lr->left;
            if (lr->left)
                lr->left->parent = l;
            lr->right = n;
            n->parent = lr;
            lr->left = l;
            l->parent = lr;
            n->balance = lr->balance < 0 ? +1 : 0;
            l->balance = lr->balance > 0 ? -1 : 0;
            lr->balance = 0;
            top = lr;
        }
    }
    top->parent = parent;
    ReplaceChild(parent, n, top);
    return top;
}

void TreeEngRaw::Rebalance(Node* node, int32_t delta, bool removing) noexcept
{
    while (node) {
        node->balance += delta;
        Node* const parent = node->parent;
        const bool wasLeft = parent && parent->left == node;
        if (node->balance == 0) {
            // Insertion: the shorter side caught up, height unchanged. Removal: the taller side
            // shrank, so this subtree is one lower.
            if (!removing)
                return;
        } else if (node->balance == 1 || node->balance == -1) {
            // Insertion: one side grew from even, so this subtree grew. Removal: one side shrank
            // from even, height unchanged.
            if (removing)
                return;
        } else {
            bool heightKept;
            Rotate(node, heightKept);
            // After an insertion a rotation always restores the former height.
            if (!removing || heightKept)
                return;
        }
        if (!parent)
            return;
        // Carry the height change to the parent: growth on the left (or loss on the right) is -1.
        delta = (wasLeft != removing) ? -1 : +1;
        node = parent;
    }
}

void TreeEngRaw::Remove(Node* node) noexcept
{
    Node* const parent = node->parent;
    Node* start = nullptr; // where the height loss is felt
    int32_t delta = 0;
    if (!node->left || !node->right) {
        Node* child = node->left ? node->left : node->right;
        if (child)
            child->parent = parent;
        if (parent) {
            const bool wasLeft = parent->left == node;
            (wasLeft ? parent->left : parent->right) = child;
            start = parent;
            delta = wasLeft ? +1 : -1;
        } else {
            m_root = child;
        }
    } else {
        // Two children: the in-order successor takes the node's place, children, parent and balance.
        Node* s = node->right;
        while (s->left)
            s = s->left;
        if (s == node->right) {
            // It keeps its own right subtree, which now stands one lower on its right side.
            start = s;
            delta = -1;
        } else {
            Node* sp = s->parent;
            sp->left = s->right;
            if (s->right)
                s->right->parent = sp;
            s->right = node->right;
            node->right->parent = s;
            start = sp;
            delta = +1;
        }
        s->left = node->left;
        node->left->parent = s;
        s->parent = parent;
        s->balance = node->balance;
        ReplaceChild(parent, node, s);
    }
    node->left = node->right = node->parent = nullptr;
    node->balance = 0;
    if (start)
        Rebalance(start, delta, true);
}

int TreeEngRaw::CompareKeys(const char16_t* a, const char16_t* b, size_t& prefix) noexcept
{
    if (!a)
        a = u"";
    if (!b)
        b = u"";
    size_t i = prefix;
    for (;; ++i) {
        const char16_t ca = a[i], cb = b[i];
        if (ca != cb) {
            prefix = i;
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            prefix = i;
            return 0;
        }
    }
}

TreeEngRaw::Node* TreeEngRaw::First(Node* root) noexcept
{
    if (root)
        while (root->left)
            root = root->left;
    return root;
}

TreeEngRaw::Node* TreeEngRaw::Last(Node* root) noexcept
{
    if (root)
        while (root->right)
            root = root->right;
    return root;
}

TreeEngRaw::Node* TreeEngRaw::Next(Node* node) noexcept
{
    if (node->right)
        return First(node->right);
    while (node->parent && node->parent->right == node)
        node = node->parent;
    return node->parent;
}

TreeEngRaw::Node* TreeEngRaw::Prev(Node* node) noexcept
{
    if (node->left)
        return Last(node->left);
    while (node->parent && node->parent->left == node)
        node = node->parent;
    return node->parent;
}

namespace {

// Height of the subtree, or -1 after recording a fault.
int CheckSubtree(const TreeEngRaw::Node* n, const TreeEngRaw::Node* parent, std::string* why)
{
    if (!n)
        return 0;
    auto fail = [&](const char* what) {
        if (why)
            *why = what;
        return -1;
    };
    if (n->parent != parent)
        return fail("wrong parent link");
    const int hl = CheckSubtree(n->left, n, why);
    if (hl < 0)
        return -1;
    const int hr = CheckSubtree(n->right, n, why);
    if (hr < 0)
        return -1;
    if (n->balance != hr - hl)
        return fail("balance differs from subtree heights");
    if (n->balance < -1 || n->balance > 1)
        return fail("subtree out of balance");
    return 1 + std::max(hl, hr);
}

} // namespace

bool TreeEngRaw::CheckLinks(std::string* why) const
{
    return CheckSubtree(m_root, nullptr, why) >= 0;
}

} // namespace Container::Impl
