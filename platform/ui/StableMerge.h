// The order of the list and tree controls' sorts by an owner's callback: a bottom-up merge that takes
// the left run's element unless the callback puts the right one strictly first, so elements the
// callback finds equal keep their order and every index stays inside its run whatever the callback
// answers (an inconsistent callback gives some order, never a fault).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace win::ui {

// `rightFirst(a, b)`: true when b, the element of the right run, goes before a.
template <class T, class RightFirst>
void StableMergeOrder(std::vector<T>& items, RightFirst rightFirst)
{
    std::vector<T> buffer(items.size());
    for (size_t width = 1; width < items.size(); width *= 2) {
        for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
            const size_t mid = std::min(lo + width, items.size());
            const size_t hi = std::min(lo + 2 * width, items.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                if (rightFirst(items[i], items[j]))
                    buffer[k++] = std::move(items[j++]);
                else
                    buffer[k++] = std::move(items[i++]);
            }
            while (i < mid)
                buffer[k++] = std::move(items[i++]);
            while (j < hi)
                buffer[k++] = std::move(items[j++]);
        }
        items.swap(buffer);
    }
}

} // namespace win::ui
