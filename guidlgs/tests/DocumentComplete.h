// A wait condition for the tests' loop runners: the embedded page's document has finished loading.
#pragma once

#include "guidlgs/EventBrowser.h"

#include <functional>
#include <memory>
#include <string>

namespace guidlgs_tests {

// True once `page` answers "complete": its own script defines state(), which returns
// document.readyState. The page is asked again after each answer, one question at a time.
inline std::function<bool()> DocumentComplete(CEventBrowser& page)
{
    struct Asking {
        std::u16string state;
        bool asked = false;
    };
    auto asking = std::make_shared<Asking>();
    return [&page, asking] {
        if (!asking->asked && asking->state != u"complete") {
            asking->asked = true;
            page.ExecuteJSFunction(u"state", nullptr, 0, [asking](bool, const std::u16string& value) {
                asking->state = value;
                asking->asked = false;
            });
        }
        return asking->state == u"complete";
    };
}

} // namespace guidlgs_tests
