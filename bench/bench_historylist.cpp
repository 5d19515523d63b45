// A history list refilled from a store of 5,000 entries in deferred mode (the rows that stay are kept,
// ten entries gone are dropped and ten new ones appended), against clearing the same list and
// inserting a row for every entry again.
#include "Figures.h"
#include "QtBenchMain.h"
#include "history/HistoryBaseListCtrl.h"
#include "history/ListRowSync.h"
#include "platform/ui/QtLoop.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace velmo_bench;

namespace {

constexpr int kEntries = 5000, kChanged = 10;

struct Entry {
    int refs = 0;
    void AddRef() { ++refs; }
    void Release() { --refs; }
};

class BenchList : public CHistoryBaseListCtrl {
public:
    ~BenchList() override
    {
        if (!IsDestroyed())
            DeleteAllItems();
    }
    void ReleaseItem(LPARAM data) override { reinterpret_cast<Entry*>(data)->Release(); }
};

// Two store generations: the second has lost the first kChanged entries and gained kChanged new ones.
struct Store {
    std::vector<std::unique_ptr<Entry>> entries{kEntries + kChanged};
    Store()
    {
        for (auto& e : entries)
            e = std::make_unique<Entry>();
    }
    template <class F>
    void Generation(int g, F&& put) const
    {
        const int from = g == 0 ? 0 : kChanged;
        for (int i = from; i < from + kEntries; ++i)
            put(entries[static_cast<size_t>(i)].get());
    }
};

void Refill(BenchList& list, const Store& store, int generation)
{
    list.SendMessage(win::ui::WM_SETREDRAW, FALSE);
    CListRowSync sync(list, true);
    store.Generation(generation, [&](Entry* e) { sync.Put(e); });
}

void BM_HistoryListDeferredRefill(benchmark::State& state)
{
    Store store;
    BenchList list;
    list.Create(nullptr, RECT{0, 0, 400, 300}, 1);
    Refill(list, store, 0);
    int generation = 0;
    for (auto _ : state) {
        generation ^= 1;
        Refill(list, store, generation);
        benchmark::DoNotOptimize(list.GetItemCount());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_HistoryListDeferredRefill)->Unit(benchmark::kMillisecond);

void BM_HistoryListClearAndInsert(benchmark::State& state)
{
    Store store;
    BenchList list;
    list.Create(nullptr, RECT{0, 0, 400, 300}, 1);
    int generation = 0;
    for (auto _ : state) {
        generation ^= 1;
        list.SendMessage(win::ui::WM_SETREDRAW, FALSE);
        list.DeleteAllItems();
        store.Generation(generation, [&](Entry* e) {
            win::ui::LVITEMW item;
            item.mask = win::ui::LVIF_PARAM;
            item.iItem = list.GetItemCount();
            item.lParam = reinterpret_cast<LPARAM>(e);
            if (list.InsertItem(item) >= 0)
                e->AddRef();
        });
        list.SendMessage(win::ui::WM_SETREDRAW, TRUE);
        benchmark::DoNotOptimize(list.GetItemCount());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_HistoryListClearAndInsert)->Unit(benchmark::kMillisecond);

const Figures kFigures{
    {"History list: 5000 rows refilled in deferred mode / cleared and inserted again",
     "BM_HistoryListDeferredRefill", "BM_HistoryListClearAndInsert", Goal::TimeAtMost, 0.5},
};

} // namespace

int main(int argc, char** argv)
{
    char name[] = "bench_historylist";
    return velmo_bench::RunWindowBenchmarks(argc, argv, name);
}
