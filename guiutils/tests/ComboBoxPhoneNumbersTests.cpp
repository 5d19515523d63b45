#include "guiutils/ComboBoxPhoneNumbers.h"

#include <gtest/gtest.h>

TEST(GetPhoneKindName, NamesTheThreeKindsAndNothingElse)
{
    const std::pair<int, std::u16string> cases[] = {
        {0, u"Mobile"}, {1, u"Home"}, {2, u"Office"}, {3, u""}, {-1, u""}, {1000, u""},
    };
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(GetPhoneKindName(kind), name) << kind;
}
