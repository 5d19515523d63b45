// The phone book window's list filled from a phone book of 3000 contacts (the service's limit) with
// three numbers each, then filled again with one contact replaced, in turn: the rows that stay are
// kept and found by their contact (a lookup, not a scan of the rows). The baseline fills a plain
// QTreeWidget with the same rows' texts in the same run.
#include "Figures.h"
#include "QtBenchMain.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"
#include "rosterui/PhoneBookMngmntListCtrl.h"

#include <benchmark/benchmark.h>

#include <QTreeWidget>

#include <string>
#include <vector>

using namespace velmo_bench;

namespace {

constexpr int kContacts = 3000;

CObjPtr<CGUIUser> Contact(int i)
{
    const std::string name = "Contact " + std::to_string(i);
    CObjPtr<CGUIUser> c = CGUIUser::Create(false, true, std::u16string(name.begin(), name.end()), -1, u"");
    for (int kind = PHONE_MOBILE; kind <= PHONE_OFFICE; ++kind) {
        CObjPtr<CGUIUser::CUserExtraData> item(new CGUIUser::CUserExtraData);
        const std::string number = "+44207" + std::to_string(1000000 + i * 3 + kind);
        item->m_sNumber = std::u16string(number.begin(), number.end());
        item->m_nType = kind;
        item->m_bIsDefault = kind == PHONE_MOBILE;
        c->m_ExtraData.Add(item);
    }
    return c;
}

// Two generations of the phone book: the second has one contact replaced by a new one.
struct Books {
    CObjPtr<CGUIUsers> books[2] = {CObjPtr<CGUIUsers>(new CGUIUsers), CObjPtr<CGUIUsers>(new CGUIUsers)};
    Books()
    {
        InitContactModel();
        for (int i = 0; i < kContacts; ++i) {
            const CObjPtr<CGUIUser> c = Contact(i);
            books[0]->SetAt(c->GetPhoneBookGuid(), c);
            const CObjPtr<CGUIUser> second = i == kContacts / 2 ? Contact(kContacts + i) : c;
            books[1]->SetAt(second->GetPhoneBookGuid(), second);
        }
    }
};

void BM_PhoneBookListFillFromUsers(benchmark::State& state)
{
    Books books;
    CPhoneBookMngmntListCtrl list;
    list.Create(nullptr, RECT{0, 0, 560, 300}, 1);
    list.InsertColumns();
    list.FillFromUsers(books.books[0].Get());
    int generation = 0;
    for (auto _ : state) {
        generation ^= 1;
        list.FillFromUsers(books.books[generation].Get());
        benchmark::DoNotOptimize(list.GetItemCount());
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_PhoneBookListFillFromUsers)->Unit(benchmark::kMillisecond);

void BM_PhoneBookQTreeWidgetFill(benchmark::State& state)
{
    Books books;
    QTreeWidget tree;
    tree.setColumnCount(CPhoneBookMngmntListCtrl::kColumns);
    int generation = 0;
    for (auto _ : state) {
        generation ^= 1;
        tree.setUpdatesEnabled(false);
        tree.clear();
        QList<QTreeWidgetItem*> rows;
        rows.reserve(kContacts);
        for (const auto& [key, contact] : books.books[generation]->Entries()) {
            auto* row = new QTreeWidgetItem;
            const auto texts = CPhoneBookMngmntListCtrl::RowTexts(*contact);
            for (int column = 0; column < CPhoneBookMngmntListCtrl::kColumns; ++column)
                row->setText(column, QString::fromStdU16String(texts[static_cast<size_t>(column)]));
            rows.push_back(row);
        }
        tree.addTopLevelItems(rows);
        tree.sortItems(0, Qt::AscendingOrder);
        tree.setUpdatesEnabled(true);
        benchmark::DoNotOptimize(tree.topLevelItemCount());
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_PhoneBookQTreeWidgetFill)->Unit(benchmark::kMillisecond);

const Figures kFigures{
    {"Phone book list: 3000 contacts filled again with one changed / a QTreeWidget filled with the same rows",
     "BM_PhoneBookListFillFromUsers", "BM_PhoneBookQTreeWidgetFill"},
};

} // namespace

int main(int argc, char** argv)
{
    char name[] = "bench_phonebooklist";
    return velmo_bench::RunWindowBenchmarks(argc, argv, name);
}
