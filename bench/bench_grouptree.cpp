// The contact tree with a large roster: 5,000 contacts filled into a tree grouped by their roster
// groups and sorted, then a two-letter quick find and its end (each followed by its sort), against a
// QTreeView over a QStandardItemModel of the same group and contact rows behind a
// QSortFilterProxyModel that orders with the same rule (presence rank, then name without case) and
// filters with the same match rule (name start, word start, user-name start). Then painting a 320 x 640
// window of the list at its top, middle and end with 5,000 and 10,000 contacts, against the same
// QTreeView drawn at the same size and rows.
#include "Figures.h"
#include "QtBenchMain.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/GroupTree.h"
#include "rosterui/TreeText.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace velmo_bench;

namespace {

constexpr int kContacts = 5000;
const char16_t* const kGroups[] = {u"Family", u"Work", u"Friends", u"Chess", u"School", u"Gym", u"Band", u"Travel"};
const char16_t* const kFirst[] = {u"Abby", u"Ben", u"Carla", u"Dirk", u"Abel", u"Nora", u"Olaf", u"Paula", u"Quinn"};
const char16_t* const kLast[] = {u"Abbott", u"Berg", u"Cole", u"Dahl", u"Eck", u"Frey", u"Gore", u"Haas"};

struct Person {
    std::u16string id, name, group;
    int presence;
};

std::vector<Person> MakePeople(int count)
{
    std::vector<Person> out;
    for (int i = 0; i < count; ++i) {
        Person p;
        p.id = u"user" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
               std::u16string(1, static_cast<char16_t>(u'a' + (i / 26) % 26)) +
               std::u16string(1, static_cast<char16_t>(u'a' + i / 676)); // distinct up to 17,576
        p.name = std::u16string(kFirst[i % 9]) + u" " + kLast[(i / 9) % 8] + u" " + p.id;
        p.group = kGroups[i % 8];
        static const int presences[] = {2, 0, 4, 1, 0, 5};
        p.presence = presences[i % 6];
        out.push_back(std::move(p));
    }
    return out;
}

const std::vector<Person>& People()
{
    static const std::vector<Person> people = MakePeople(kContacts);
    return people;
}

CObjPtr<CGUIUsers> UsersOf(const std::vector<Person>& people)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (const Person& p : people) {
        CObjPtr<CGUIUser> u(new CGUIUser);
        u->SetJid(p.id + u"@velmo.com");
        u->m_sRosterName = p.name;
        u->m_nPresence = p.presence;
        u->SetGroups({u"All", p.group});
        users->SetAt(u->GetUserName(), u);
    }
    return users;
}

void RunSort(CGroupTree& tree)
{
    win::ui::ProcessGuiLoop()->RunUntil([&] { return !tree.m_bSortPending; }, 60000);
}

void BM_GroupTreeFillSortFind(benchmark::State& state)
{
    CObjPtr<CGUIUsers> users = UsersOf(People());
    for (auto _ : state) {
        CGroupTree tree(FALSE);
        tree.resize(240, 600);
        tree.SetFilter(1);
        tree.m_nGroupBy = 1;
        tree.SetUsers(users.Get());
        RunSort(tree);
        tree.QuickFind(u"ab", nullptr);
        RunSort(tree);
        tree.QuickFind(u"", nullptr);
        RunSort(tree);
        benchmark::DoNotOptimize(tree.GetCount());
        tree.UnadviseAllUsers();
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_GroupTreeFillSortFind)->Unit(benchmark::kMillisecond);

constexpr int kPresenceRole = Qt::UserRole + 1;
constexpr int kUserRole = Qt::UserRole + 2;

int Rank(int presence)
{
    switch (presence) {
    case 2:
        return 0;
    case 4:
        return 1;
    case 1:
        return 2;
    default:
        return 3;
    }
}

class ContactProxy : public QSortFilterProxyModel {
public:
    QString find;

protected:
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override
    {
        const int ra = Rank(a.data(kPresenceRole).toInt()), rb = Rank(b.data(kPresenceRole).toInt());
        if (ra != rb)
            return ra < rb;
        return a.data().toString().compare(b.data().toString(), Qt::CaseInsensitive) < 0;
    }
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        if (find.isEmpty() || !parent.isValid())
            return true;
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        const QString name = index.data().toString().toLower();
        if (name.startsWith(find))
            return true;
        for (qsizetype p = name.indexOf(u' '); p >= 0; p = name.indexOf(u' ', p + 1))
            if (name.mid(p + 1).trimmed().startsWith(find))
                return true;
        return index.data(kUserRole).toString().startsWith(find);
    }
};

// The model's group rows, in the order of kGroups.
std::vector<QStandardItem*> AddGroupRows(QStandardItemModel& model)
{
    std::vector<QStandardItem*> groups;
    for (const char16_t* g : kGroups) {
        auto* item = new QStandardItem(QString::fromUtf16(g));
        model.appendRow(item);
        groups.push_back(item);
    }
    return groups;
}

void BM_QTreeViewFillSortFind(benchmark::State& state)
{
    for (auto _ : state) {
        QStandardItemModel model;
        const std::vector<QStandardItem*> groups = AddGroupRows(model);
        auto* velmo = new QStandardItem(QStringLiteral("Velmo"));
        model.appendRow(velmo);
        for (size_t i = 0; i < People().size(); ++i) {
            const Person& p = People()[i];
            for (QStandardItem* parent : {groups[i % 8], velmo}) {
                auto* item = new QStandardItem(QString::fromUtf16(p.name.data(), static_cast<qsizetype>(p.name.size())));
                item->setData(p.presence, kPresenceRole);
                item->setData(QString::fromUtf16(p.id.data(), static_cast<qsizetype>(p.id.size())), kUserRole);
                parent->appendRow(item);
            }
        }
        ContactProxy proxy;
        proxy.setSourceModel(&model);
        proxy.setRecursiveFilteringEnabled(false);
        QTreeView view;
        view.resize(240, 600);
        view.setModel(&proxy);
        view.expandAll();
        proxy.sort(0);
        proxy.find = QStringLiteral("ab");
        proxy.invalidate();
        proxy.sort(0);
        proxy.find.clear();
        proxy.invalidate();
        proxy.sort(0);
        benchmark::DoNotOptimize(proxy.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_QTreeViewFillSortFind)->Unit(benchmark::kMillisecond);

// The list window's place: its top, middle or end.
int ScrollFor(int where, int content, int window)
{
    const int last = content > window ? content - window : 0;
    return where == 0 ? 0 : where == 1 ? last / 2 : last;
}

constexpr int kPaintWidth = 320, kPaintHeight = 640;

void BM_GroupTreePaint(benchmark::State& state)
{
    const std::vector<Person> people = MakePeople(int(state.range(0)));
    CObjPtr<CGUIUsers> users = UsersOf(people);
    CGroupTree tree(FALSE);
    tree.resize(kPaintWidth, kPaintHeight);
    tree.SetFilter(1);
    tree.m_nGroupBy = 1;
    tree.SetUsers(users.Get());
    RunSort(tree);
    tree.m_nScrollY = ScrollFor(int(state.range(1)), tree.GetContentHeight(), kPaintHeight);
    QImage picture(kPaintWidth, kPaintHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        tree.update();
        tree.render(&picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    tree.UnadviseAllUsers();
}
BENCHMARK(BM_GroupTreePaint)->ArgsProduct({{5000, 10000}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

void BM_QTreeViewPaint(benchmark::State& state)
{
    const std::vector<Person> people = MakePeople(int(state.range(0)));
    QStandardItemModel model;
    const std::vector<QStandardItem*> groups = AddGroupRows(model);
    for (size_t i = 0; i < people.size(); ++i) {
        auto* item = new QStandardItem(QString::fromUtf16(people[i].name.data(), qsizetype(people[i].name.size())));
        item->setData(people[i].presence, kPresenceRole);
        groups[i % 8]->appendRow(item);
    }
    ContactProxy proxy;
    proxy.setSourceModel(&model);
    QTreeView view;
    view.resize(kPaintWidth, kPaintHeight);
    view.setModel(&proxy);
    view.expandAll();
    proxy.sort(0);
    view.show();
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(ScrollFor(int(state.range(1)), bar->maximum() + bar->pageStep(), bar->pageStep()));
    QImage picture(kPaintWidth, kPaintHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.viewport()->update();
        view.render(&picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_QTreeViewPaint)->ArgsProduct({{5000, 10000}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

const Figures kFigures{
    {"Contact tree: 5000 contacts grouped, sorted, found and unfound / QTreeView with a sort-filter proxy",
     "BM_GroupTreeFillSortFind", "BM_QTreeViewFillSortFind", Goal::TimeAtMost, 2.0},
    {"Contact tree paint 320x640, 5000 contacts, top / QTreeView", "BM_GroupTreePaint/5000/0", "BM_QTreeViewPaint/5000/0",
     Goal::TimeAtMost, 2.0},
    {"Contact tree paint 320x640, 5000 contacts, middle / QTreeView", "BM_GroupTreePaint/5000/1",
     "BM_QTreeViewPaint/5000/1", Goal::TimeAtMost, 2.0},
    {"Contact tree paint 320x640, 5000 contacts, end / QTreeView", "BM_GroupTreePaint/5000/2", "BM_QTreeViewPaint/5000/2",
     Goal::TimeAtMost, 2.0},
    {"Contact tree paint 320x640, 10000 contacts, top / QTreeView", "BM_GroupTreePaint/10000/0",
     "BM_QTreeViewPaint/10000/0", Goal::TimeAtMost, 2.0},
    {"Contact tree paint 320x640, 10000 contacts, middle / QTreeView", "BM_GroupTreePaint/10000/1",
     "BM_QTreeViewPaint/10000/1", Goal::TimeAtMost, 2.0},
    {"Contact tree paint 320x640, 10000 contacts, end / QTreeView", "BM_GroupTreePaint/10000/2",
     "BM_QTreeViewPaint/10000/2", Goal::TimeAtMost, 2.0},
    {"Contact tree paint 320x640, middle, 10000 contacts / 5000 contacts", "BM_GroupTreePaint/10000/1",
     "BM_GroupTreePaint/5000/1", Goal::TimeAtMost, 1.2},
};

} // namespace

int main(int argc, char** argv)
{
    char name[] = "bench_grouptree";
    return velmo_bench::RunWindowBenchmarks(argc, argv, name);
}
