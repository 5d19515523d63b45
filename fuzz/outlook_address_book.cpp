// An Outlook address book as a scripted MAPI library serves it, made from the input: containers with
// or without an entry id, that open or not, with or without a table, a promised row count and a batch
// size, and rows of properties of any tag, type and text. The reader walks it; every buffer and
// interface must come back once, whatever the book held.
#include "AddInviteDlgs/MAPIEx2.h"
#include "AddInviteDlgs/tests/ScriptedMapi.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr ULONG kTags[] = {PR_DISPLAY_TYPE, PR_ADDRTYPE_W, PR_EMAIL_ADDRESS_W, PR_DISPLAY_NAME_W, PR_ENTRYID, 0x0E070003};

mapi_test::Prop MakeProp(fuzzsupport::Input& in)
{
    const ULONG tag = kTags[in.Byte() % std::size(kTags)];
    const std::string bytes = in.Piece();
    switch (in.Byte() % 4) {
    case 0: {
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
        // A Unicode value ends at its first null character, as MAPI's do.
        return mapi_test::Text((tag & 0xFFFF0000) | PT_UNICODE, text.substr(0, text.find(u'\0')));
    }
    case 1:
        return mapi_test::Text8(tag, bytes.substr(0, bytes.find('\0')));
    case 2:
        return mapi_test::Number((tag & 0xFFFF0000) | PT_LONG, static_cast<LONG>(in.Byte() % 8));
    default:
        return mapi_test::Prop{(tag & 0xFFFF0000) | PT_BINARY, {}, bytes, 0};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    mapi_test::Library lib;
    const int containers = in.Byte() % 4;
    for (int c = 0; c < containers; ++c) {
        mapi_test::Container box;
        const uint8_t flags = in.Byte();
        box.entryId = (flags & 1) ? std::string() : "c" + std::to_string(c);
        box.opens = !(flags & 2);
        box.hasTable = !(flags & 4);
        if (flags & 8)
            box.promised = in.Byte() % 12;
        box.batch = 1 + in.Byte() % 4;
        const int rows = in.Byte() % 6;
        for (int r = 0; r < rows; ++r) {
            mapi_test::Row row;
            const int props = in.Byte() % 5;
            for (int p = 0; p < props; ++p)
                row.push_back(MakeProp(in));
            box.rows.push_back(std::move(row));
        }
        lib.containers.push_back(std::move(box));
    }
    CObjPtr<CImportContactUsers> users(new CImportContactUsers);
    {
        CMAPIEx2 reader(nullptr);
        reader.GetRecipients(users.Get());
    }
    for (const auto& [email, user] : users->Entries())
        fuzzsupport::Check(!email.empty() && email == user->m_sEmail, "stored under its address");
    fuzzsupport::Check(lib.buffers.empty() && lib.doubleFrees == 0, "every MAPI buffer freed once");
    fuzzsupport::Check(lib.liveObjects == 0, "every interface released");
    return 0;
}
