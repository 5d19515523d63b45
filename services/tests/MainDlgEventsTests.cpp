// The main window's event records as observers receive them: type ids, fields, and the references
// they hold, freed with the last reference.
#include "services/MainDlgEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Keeper : public CObserver {
public:
    void OnNotify(CEvtBase* event) override
    {
        types.push_back(event->GetType());
        kept.emplace_back(event);
        event->ReleaseObj(); // the reference Notify handed over, now held by `kept`
    }
    std::vector<WORD> types;
    std::vector<CObjPtr<CEvtBase>> kept;
};

// Counts its own destruction.
class Tracked : public CEvtOfType<EvtId::CEvtJabberConnected> {
public:
    explicit Tracked(int& gone) : m_gone(gone) {}
    ~Tracked() override { ++m_gone; }
    int& m_gone;
};

} // namespace

TEST(MainDlgEvents, ObserversReceiveTheRecordsWithTheirTypesAndFields)
{
    CSubject subject;
    Keeper keeper;
    ASSERT_TRUE(subject.Attach(&keeper));
    subject.Notify(new CEvtJabberConnected);
    subject.Notify(new CEvtJabberDisconnected);
    subject.Notify(new CEvt_USER_STATE(u"bob", 3, 0xFFFF));
    subject.Notify(new CHistoryEvt_CUSER_LOGIN(1, u"alice"));
    subject.Notify(new CHistoryEvt_CUSER_LOGIN(0));
    EXPECT_EQ(keeper.types, (std::vector<WORD>{8103, 8104, 18, 3000, 3000}));

    auto* state = static_cast<CEvt_USER_STATE*>(keeper.kept[2].Get());
    EXPECT_EQ(state->m_UserName, u"bob");
    EXPECT_EQ(state->m_State, 3);
    EXPECT_EQ(state->m_SubState, 0xFFFF);
    auto* in = static_cast<CHistoryEvt_CUSER_LOGIN*>(keeper.kept[3].Get());
    EXPECT_EQ(in->m_SignedIn, 1);
    EXPECT_EQ(in->m_UserName, u"alice");
    // A sign-out carries 0 and an empty name.
    auto* out = static_cast<CHistoryEvt_CUSER_LOGIN*>(keeper.kept[4].Get());
    EXPECT_EQ(out->m_SignedIn, 0);
    EXPECT_EQ(out->m_UserName, u"");
    for (const auto& e : keeper.kept)
        EXPECT_EQ(e->GetSubject(), &subject);
    subject.Detach(&keeper);
}

TEST(MainDlgEvents, RecordsGoWithTheirLastReference)
{
    int gone = 0;
    CSubject subject;
    subject.Notify(new Tracked(gone)); // nobody keeps it
    EXPECT_EQ(gone, 1);

    Keeper keeper;
    subject.Attach(&keeper);
    subject.Notify(new Tracked(gone));
    EXPECT_EQ(gone, 1);
    keeper.kept.clear();
    EXPECT_EQ(gone, 2);
    subject.Detach(&keeper);

    CObjPtr<ROOMPARAM> room(new ROOMPARAM(u"a", u"b", u"room-7", u"Kitchen"));
    EXPECT_EQ(room->m_RoomId, u"room-7");
    EXPECT_EQ(room->m_Name, u"Kitchen");
    EXPECT_EQ(room->RefCountObj(), 1);
}
