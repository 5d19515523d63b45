#include "guidlgs/InCallWindows.h"

namespace incall {

namespace {
InCallWindowMakers& Makers()
{
    static InCallWindowMakers makers;
    return makers;
}
} // namespace

void SetInCallWindowMakers(InCallWindowMakers makers) { Makers() = std::move(makers); }

const InCallWindowMakers& GetInCallWindowMakers() { return Makers(); }

} // namespace incall
