// The main window's file modules on the offscreen platform: the upload window's request made from the
// chooser's files and the recipients, and the file chooser opened once, handed files for its own
// recipients and refusing other contacts with one box.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "guidlgs/SelectFilesDlg.h"
#include "guidlgs/TransferFileDlg.h"
#include "guiutils/DropStorage.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "runtime/XmlDom.h"
#include "testing/EnvGuard.h"
#include "testing/ScriptedHosts.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>

namespace velmo_dlg_file_modules_test {

namespace {

class FileModulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", dir.Path() + "/config");
        env.Set("XDG_DATA_HOME", dir.Path() + "/data");
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        saved = CurrentModuleFactories();
        dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
    }
    void TearDown() override
    {
        dlg.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    CObjPtr<CGUIUsers> Users(std::initializer_list<const char16_t*> jids)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const char16_t* jid : jids) {
            int created = 0;
            CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
            list->SetAt(u->GetUserName(), u);
        }
        return list;
    }
    CObjPtr<CStorageFiles> Files(std::initializer_list<const char*> names)
    {
        CObjPtr<CStorageFiles> files(new CStorageFiles);
        for (const char* name : names) {
            const std::string path = dir.Path() + "/" + name;
            std::ofstream(path) << "data of " << name;
            files->m_lstFiles.push_back(win::Utf8ToUtf16(path));
        }
        return files;
    }
    CSelectFilesDlg* Chooser() { return dlg->Modules().selectFiles.object; }

    testsupport::TempFolder dir{"velmo-modules"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    velmo_test::ScriptedDialogHost dialogs;
    ModuleFactories saved;
    std::unique_ptr<CVelmoDlg> dlg;
};

} // namespace

// Signed in, a parsed offer becomes "send_file" with the offer's root and one "user" per recipient;
// signed out, or with an offer that does not parse, no upload window is made.
TEST_F(FileModulesTest, TheUploadRequestCarriesTheFilesAndTheRecipients)
{
    std::vector<std::u16string> requests;
    CurrentModuleFactories().makeTransferFiles = [&](const std::u16string& request) {
        requests.push_back(request);
        return std::unique_ptr<CTransferFileDlg>();
    };
    CObjPtr<CGUIUsers> users = Users({u"bob@velmo.test", u"carol@velmo.test"});
    const std::u16string offer = u"<files count='1' subj='hi'><file name='a.txt' size_bytes='3'/></files>";
    dlg->SetTargetUsers(14, users.Get());
    EXPECT_EQ(dlg->ShowModule(MODULE_TRANSFER_FILES, users.Get(), offer, nullptr, 0, u"", 0), nullptr);
    EXPECT_TRUE(requests.empty()) << "signed out";
    EXPECT_EQ(dlg->GetTargetSource(), 62);

    dlg->m_bSignedIn = TRUE;
    for (const char16_t* bad : {u"", u"<files>", u"not xml"})
        dlg->ShowModule(MODULE_TRANSFER_FILES, users.Get(), bad, nullptr, 0, u"", 0);
    EXPECT_TRUE(requests.empty()) << "an offer that does not parse";

    dlg->ShowModule(MODULE_TRANSFER_FILES, users.Get(), offer, nullptr, 0, u"", 0);
    ASSERT_EQ(requests.size(), 1u);
    SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlLoadDocument(win::Utf16ToUtf8(requests[0]));
    ASSERT_TRUE(doc && doc->documentElement()) << win::Utf16ToUtf8(requests[0]);
    Poco::XML::Element* root = doc->documentElement();
    EXPECT_EQ(root->nodeName(), "send_file");
    Poco::XML::Node* files = root->firstChild();
    ASSERT_TRUE(files);
    EXPECT_EQ(files->nodeName(), "files");
    EXPECT_EQ(SYSUtils::XmlGetAttributeText(files, u"subj"), u"hi");
    ASSERT_TRUE(files->firstChild());
    EXPECT_EQ(SYSUtils::XmlGetAttributeText(files->firstChild(), u"name"), u"a.txt");
    Poco::XML::Node* list = files->nextSibling();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->nodeName(), "users");
    std::vector<std::u16string> jids;
    for (Poco::XML::Node* u = list->firstChild(); u; u = u->nextSibling()) {
        EXPECT_EQ(u->nodeName(), "user");
        jids.push_back(SYSUtils::XmlGetAttributeText(u, u"jid"));
    }
    EXPECT_EQ(jids, (std::vector<std::u16string>{u"bob@velmo.test", u"carol@velmo.test"}));
    EXPECT_EQ(list->nextSibling(), nullptr);
}

// The chooser opens once with its recipient and the files; more files for that recipient join them;
// files for another contact bring one box and add nothing; a chooser without recipients takes the
// contact the files are for.
TEST_F(FileModulesTest, TheFileChooserTakesFilesOnlyForItsRecipients)
{
    CObjPtr<CGUIUsers> bob = Users({u"bob@velmo.test"});
    CObjPtr<CGUIUsers> carol = Users({u"carol@velmo.test"});
    dlg->ShowModuleFiles(MODULE_SELECT_FILES, bob.Get(), Files({"a.txt"}).Get());
    ASSERT_NE(Chooser(), nullptr);
    CSelectFilesDlg* chooser = Chooser();
    QApplication::processEvents();
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->FileList().GetItemCount(), 1);
    EXPECT_EQ(chooser->HasRecipient(bob->GetAt(0).Get()), 1);

    dlg->ShowModuleFiles(MODULE_SELECT_FILES, bob.Get(), Files({"b.txt"}).Get());
    QApplication::processEvents();
    EXPECT_EQ(Chooser(), chooser);
    EXPECT_EQ(chooser->FileList().GetItemCount(), 2);
    EXPECT_TRUE(dialogs.boxes.empty());

    dlg->ShowModuleFiles(MODULE_SELECT_FILES, carol.Get(), Files({"c.txt"}).Get());
    QApplication::processEvents();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(dialogs.boxes[0].caption, u"Select files");
    EXPECT_EQ(dialogs.boxes[0].text, u"You need to send the file(s) to the selected contact before sending the "
                                     u"file(s) to another one.");
    EXPECT_EQ(chooser->FileList().GetItemCount(), 2);
    EXPECT_EQ(chooser->HasRecipient(carol->GetAt(0).Get()), -1);

    // Once it is gone, the next request makes a new chooser, here without recipients; the first
    // contact given files becomes its recipient.
    chooser->DestroyWindow();
    QApplication::processEvents();
    dlg->ShowModuleFiles(MODULE_SELECT_FILES, nullptr, Files({"d.txt"}).Get());
    ASSERT_NE(Chooser(), nullptr);
    chooser = Chooser();
    QApplication::processEvents();
    EXPECT_EQ(chooser->FileList().GetItemCount(), 1);
    dlg->ShowModuleFiles(MODULE_SELECT_FILES, carol.Get(), Files({"e.txt"}).Get());
    QApplication::processEvents();
    EXPECT_EQ(chooser->HasRecipient(carol->GetAt(0).Get()), 1);
    EXPECT_EQ(chooser->FileList().GetItemCount(), 2);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

} // namespace velmo_dlg_file_modules_test
