// The alert controller of the contact pane: the numbers its alert buttons show, one a kind (0 missed
// calls, 1 video messages, 2 received files), for the history windows' counts.
#pragma once

#include <functional>

class CIMControllerEx {
public:
    static constexpr int kKinds = 3;
    // Sets the number of a kind; another kind changes nothing. `changed` runs when a number changed.
    void SetAlertCount(int kind, int count)
    {
        if (kind < 0 || kind >= kKinds || m_nCounts[kind] == count)
            return;
        m_nCounts[kind] = count;
        if (m_changed)
            m_changed();
    }
    int GetAlertCount(int kind) const { return kind >= 0 && kind < kKinds ? m_nCounts[kind] : 0; }
    // What the pane does when a number changed (it repaints).
    void SetChangedHandler(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    int m_nCounts[kKinds] = {};
    std::function<void()> m_changed;
};
