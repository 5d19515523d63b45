#include "testing/OffscreenApp.h"

namespace {
char name[] = "rosterui_tests";
const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenAppEnv(name));
} // namespace

#include "rosterui/tests/TreeTestSupport.h"

BEGIN_MESSAGE_MAP(treetest::SpyParent, win::ui::Window)
ON_MESSAGE(WM_GROUPTREE_CHANGED, &treetest::SpyParent::OnChanged)
ON_MESSAGE(WM_GROUPTREE_RESET_FIND, &treetest::SpyParent::OnResetFind)
ON_MESSAGE(WM_GROUPTREE_REGROUP, &treetest::SpyParent::OnRegroup)
ON_MESSAGE(WM_GROUPTREE_RBUTTONDOWN, &treetest::SpyParent::OnPress)
ON_MESSAGE(WM_GROUPTREE_ITEM_RBUTTONDOWN, &treetest::SpyParent::OnRowMenu)
ON_MESSAGE(WM_GROUPTREE_ITEM_DBLCLK, &treetest::SpyParent::OnDblClk)
ON_MESSAGE(treetest::SpyParent::kMarker, &treetest::SpyParent::OnMarker)
END_MESSAGE_MAP()
