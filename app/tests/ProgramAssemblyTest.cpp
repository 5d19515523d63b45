// The program as its main assembles it: every factory row, maker slot and host is filled, except the
// windows that are still to come, each named with the subject that brings it.
#include "app/ProgramAssembly.h"

#include "app/AppFactories.h"
#include "app/ModuleWindows.h"
#include "app/tests/AppTestEnv.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "render/D3DProbes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace program_assembly_test {

namespace {

const char* const kNoWindow = "the program has no such window: nothing asks for it";

// The slots the assembly leaves empty, each with the subject that fills it (and removes it here).
const std::map<std::string, std::string>& Unfilled()
{
    static const std::map<std::string, std::string> list = {
        {"ModuleFactories.runSignUp", std::string("module 54 CSignUpDlg: ") + kNoWindow},
        {"ModuleFactories.makeEditMyCard", std::string("module 23 CEditMyCardWnd: ") + kNoWindow},
        {"module window 24", std::string("module 24 CChangeMyPasswordDlg: ") + kNoWindow},
        {"module window 37", "module 37 CEditExternalAppDlg: the command API asks its consent in a modal "
                             "dialog of its own; nothing opens it as a module window"},
    };
    return list;
}

// The single-window modules made through the one row of module windows.
constexpr int kSingleWindowModules[] = {10, 11, 12, 13, 14, 24, 25, 26, 27, 31, 37, 38, 47, 49, 51};

class ProgramAssembly : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        saved = CurrentModuleFactories();
    }
    void TearDown() override
    {
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }

    apptest::UserFolders folders{"vasm"};
    win::ui::QtLoop qt;
    ModuleFactories saved;
};

TEST_F(ProgramAssembly, FillsEverySlotButTheWindowsStillToCome)
{
    AssembleProgram();
    std::set<std::string> empty;
    ForEachProgramSlot([&](const std::string& name, bool filled) {
        if (!filled)
            empty.insert(name);
    });
    const auto& make = CurrentModuleFactories().makeModuleWindow;
    for (int module : kSingleWindowModules)
        if (!make || !make(module))
            empty.insert("module window " + std::to_string(module));
    // A slot filled since is taken off the list; an empty slot not on it is a window no user reaches.
    for (const std::string& name : empty)
        EXPECT_TRUE(Unfilled().count(name)) << name << " is left empty";
    for (const auto& [name, subject] : Unfilled())
        EXPECT_TRUE(empty.count(name)) << name << " is filled now: take it off the list (" << subject << ")";
}

// The assembled program answers the sign-in's and the call window's Direct3D question from the one
// probe it started: on this machine's software renderer a device can be made.
TEST_F(ProgramAssembly, TheDirect3DProbeAnswersForTheMachine)
{
    AssembleProgram();
    ASSERT_TRUE(CurrentModuleFactories().check3DSupport);
    EXPECT_EQ(CurrentModuleFactories().check3DSupport(), RenderEngine::kDirect3DWorks);
    EXPECT_EQ(CurrentModuleFactories().check3DSupport(), RenderEngine::kDirect3DWorks) << "asked again";
}

} // namespace

// The start-up text of the synthetic camera: only a number of 1 to 255, in plain digits, is a mark.
TEST(SyntheticCameraMark, OnlyANumberFromOneTo255IsAMark)
{
    const struct {
        const char* text;
        int mark;
    } cases[] = {{"1", 1}, {"2", 2}, {"255", 255}, {"007", 7}, {nullptr, 0}, {"", 0}, {"0", 0},
                 {"256", 0}, {"-1", 0}, {"2x", 0}, {" 2", 0}, {"1000", 0}, {"99999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SyntheticCameraMark(c.text), c.mark) << (c.text ? c.text : "(none)");
}

} // namespace program_assembly_test
