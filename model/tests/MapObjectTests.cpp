#include "runtime/ComPtr.h"
#include "services/MainDlg.h"
#include "runtime/MapObject.h"
#include "runtime/UnknownGeneric.h"
#include "runtime/VectorObject.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct User : CAObject {
    explicit User(std::u16string n) : name(std::move(n)) {}
    std::u16string name;
};

using Users = map_object_t<std::u16string, User>;

std::vector<std::u16string> Order(const Users& m)
{
    std::vector<std::u16string> out;
    for (size_t i = 0; i < m.GetCount(); ++i)
        if (CObjPtr<User> u = m.GetAt(i))
            out.push_back(u->name);
    return out;
}

} // namespace

TEST(MapObject, SameObjectUnderSameKeyChangesNothing)
{
    Users m;
    CObjPtr<User> alice(new User(u"alice")), bob(new User(u"bob"));
    m.SetAt(u"alice", alice);
    m.SetAt(u"bob", bob);
    m.SetAt(u"alice", alice);
    EXPECT_EQ(m.GetCount(), 2u);
    EXPECT_EQ(Order(m), (std::vector<std::u16string>{u"alice", u"bob"}));
    EXPECT_EQ(alice->RefCountObj(), 3) << "the holder, the map entry and the order";
}

TEST(MapObject, ReplacingMovesTheKeyToTheEndAndReleasesTheOldObject)
{
    Users m;
    CObjPtr<User> u1(new User(u"u1")), u2(new User(u"u2")), other(new User(u"other"));
    m.SetAt(u"k", u1);
    m.SetAt(u"x", other);
    m.SetAt(u"k", u2);
    EXPECT_EQ(Order(m), (std::vector<std::u16string>{u"other", u"u2"}));
    EXPECT_EQ(m.Lookup(u"k").Get(), u2.Get());
    EXPECT_EQ(u1->RefCountObj(), 1) << "gone from both map and order";
}

TEST(MapObject, NullValueRemovesOnlyAPresentKey)
{
    Users m;
    CObjPtr<User> a(new User(u"a")), b(new User(u"b")), c(new User(u"c"));
    m.SetAt(u"a", a);
    m.SetAt(u"b", b);
    m.SetAt(u"c", c);
    m.SetAt(u"absent", nullptr);
    EXPECT_EQ(m.GetCount(), 3u);
    m.SetAt(u"b", nullptr);
    EXPECT_EQ(Order(m), (std::vector<std::u16string>{u"a", u"c"})) << "later values move down";
    EXPECT_FALSE(m.Lookup(u"b"));
    EXPECT_EQ(b->RefCountObj(), 1);
}

TEST(MapObject, TextKeysAreCaseSensitiveAndIndexesEndAtTheCount)
{
    Users m;
    m.SetAt(u"Bob", new User(u"upper"));
    m.SetAt(u"bob", new User(u"lower"));
    EXPECT_EQ(m.GetCount(), 2u);
    EXPECT_EQ(m.Lookup(u"Bob")->name, u"upper");
    EXPECT_EQ(m.Lookup(u"bob")->name, u"lower");
    EXPECT_FALSE(m.Lookup(u"BOB"));
    EXPECT_FALSE(m.GetAt(m.GetCount()));
}

TEST(MapObject, RemoveAllAndDestructionReleaseEveryReference)
{
    CObjPtr<User> a(new User(u"a"));
    {
        Users m;
        m.SetAt(u"a", a);
        m.RemoveAll();
        EXPECT_EQ(m.GetCount(), 0u);
        EXPECT_EQ(a->RefCountObj(), 1);
        m.SetAt(u"a", a);
    }
    EXPECT_EQ(a->RefCountObj(), 1);
}

TEST(MapObject, NumberAndHolderKeysOrderAndFind)
{
    map_object_t<uint64_t, User> byTime;
    byTime.SetAt(UINT64_C(0xFFFFFFFF00000000), new User(u"late"));
    byTime.SetAt(1, new User(u"early"));
    EXPECT_EQ(byTime.Lookup(1)->name, u"early");
    EXPECT_EQ(byTime.GetAt(0)->name, u"late") << "insertion order, not key order";

    CObjPtr<User> socket(new User(u"socket"));
    map_object_t<CObjPtr<User>, User> byHolder;
    byHolder.SetAt(socket, new User(u"owner"));
    EXPECT_EQ(byHolder.Lookup(socket)->name, u"owner");
    EXPECT_FALSE(byHolder.Lookup(CObjPtr<User>(new User(u"stranger"))));
}

// Derived as the program's collections are: counted object first, then the map.
struct UserCollection : CAObject, map_object_t<std::u16string, User> {
};

TEST(MapObject, ReadersByIndexSurviveAWriterOnAnotherThread)
{
    CObjPtr<UserCollection> users(new UserCollection);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int round = 0; round < 2000; ++round) {
            const std::u16string key = u"k" + std::u16string(1, static_cast<char16_t>(u'a' + round % 20));
            users->SetAt(key, round % 3 ? CObjPtr<User>(new User(key)) : CObjPtr<User>());
        }
        stop = true;
    });
    size_t seen = 0;
    while (!stop) {
        const size_t n = users->GetCount();
        for (size_t i = 0; i <= n; ++i)
            if (CObjPtr<User> u = users->GetAt(i))
                seen += u->name.empty() ? 0 : 1;
    }
    writer.join();
    EXPECT_LE(users->GetCount(), 20u);
    (void)seen;
}

TEST(VectorObject, KeepsOrderAndReleasesWhatItDrops)
{
    vector_object_t<User> v;
    CObjPtr<User> a(new User(u"a")), b(new User(u"b")), c(new User(u"c"));
    v.Add(a);
    v.Add(b);
    v.Add(c);
    v.Add(nullptr);
    EXPECT_EQ(v.GetCount(), 3u);
    EXPECT_TRUE(v.Remove(b.Get()));
    EXPECT_FALSE(v.Remove(b.Get()));
    EXPECT_EQ(v.GetAt(1).Get(), c.Get());
    EXPECT_TRUE(v.RemoveAt(0));
    EXPECT_FALSE(v.RemoveAt(5));
    EXPECT_FALSE(v.GetAt(1));
    EXPECT_EQ(a->RefCountObj(), 1);
    v.RemoveAll();
    EXPECT_EQ(c->RefCountObj(), 1);
}

namespace {

struct IWanted : IUnknown {
    static constexpr IID kIID = MakeGuid("5B3A0C51-4E7D-4B43-9B55-2F0C1C7E9A01");
};

// Answers IUnknown; asked for IWanted it answers `answer`.
class Probe : public CUnknownGeneric, public IWanted {
public:
    explicit Probe(HRESULT answer) : m_answer(answer) {}
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IWanted::kIID) {
            *out = nullptr;
            if (FAILED(m_answer))
                return m_answer;
            *out = static_cast<IWanted*>(this);
            AddRef();
            return S_OK;
        }
        return CUnknownGeneric::QueryInterface(iid, out);
    }
    ULONG AddRef() override { return CUnknownGeneric::AddRef(); }
    ULONG Release() override { return CUnknownGeneric::Release(); }

private:
    HRESULT m_answer;
};

} // namespace

TEST(ComQIPtr, AssigningTheHeldPointerKeepsTheObject)
{
    auto* probe = new Probe(S_OK);
    ComQIPtr<IWanted> p(static_cast<CUnknownGeneric*>(probe));
    ASSERT_TRUE(p);
    EXPECT_EQ(probe->RefCount(), 1u) << "the holder owns the only reference";
    p = static_cast<IUnknown*>(p.Get()); // would end the object if it released first
    ASSERT_TRUE(p);
    EXPECT_EQ(probe->RefCount(), 1u);
    p = nullptr;
}

TEST(CUnknownGeneric, AnswersOnlyIUnknown)
{
    ComPtr<IUnknown> p(static_cast<CUnknownGeneric*>(new Probe(E_NOINTERFACE)));
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(p->QueryInterface(MakeGuid("00000001-0000-0000-C000-000000000046"), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(p->QueryInterface(IUnknown::kIID, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
}

namespace {
using Host = velmo_test::ScriptedMainDlgHost;
} // namespace

TEST(GetMainDlg, AnswersOnlyTheMainDialogOfARegisteredHost)
{
    EXPECT_EQ(GetMainDlg(), nullptr) << "before the application registers";
    Host host;
    SetMainDlgHost(&host);
    EXPECT_EQ(GetMainDlg(), nullptr) << "another window is the main window";
    MainDlgDisconnectAll(GetMainDlg());
    EXPECT_EQ(host.disconnects, 0);
    host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
    EXPECT_EQ(GetMainDlg(), host.dlg);
    MainDlgDisconnectAll(GetMainDlg());
    EXPECT_EQ(host.disconnects, 1);
    SetMainDlgHost(nullptr);
    EXPECT_EQ(GetMainDlg(), nullptr);
}
