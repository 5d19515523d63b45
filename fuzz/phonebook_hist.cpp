// The phone book of the older store ("PhoneBook.Hist", deciphered): its records fed in pieces as the
// cache layer hands them on. Whatever loads is walked, written back, and must load back with as many
// names and dialed numbers.
#include "fuzz/FuzzSupport.h"
#include "fuzz/ByteSource.h"
#include "model/PhoneBook.h"
#include "runtime/ComPtr.h"
#include "runtime/Streams.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    const size_t piece = 1 + in.Byte() % 64;
    auto book = std::make_unique<hist::CPhoneBook>();
    ComPtr<fuzzsupport::CByteSource> source(new fuzzsupport::CByteSource(in.Rest(), piece));
    if (fuzzsupport::Refused([&] { book->Load(source.Get()); })) {
        book->Clear();
        fuzzsupport::Check(book->GetEntryCount() == 0 && book->GetDialedCount() == 0, "a refused load left entries");
        return 0;
    }
    book->ForEachEntry([&](hist::CPhoneBookEntry* e) {
        for (int i = 0; i < hist::CPhoneBookEntry::kNumbers; ++i)
            fuzzsupport::Check(e->m_Numbers[i] || e->GetNumberText(i).empty(), "an absent number has a text");
        if (e->m_sServiceId)
            fuzzsupport::Check(book->FindByServiceId(*e->m_sServiceId) != nullptr, "a service id is not indexed");
    });
    fuzzsupport::Check(book->GetDialedCount() <= static_cast<int>(hist::CPhoneBook::kMaxDialedNumbers) + 1,
                       "more dialed numbers than the cut leaves");

    ComPtr<SYSUtils::IStreamBufList> out;
    SYSUtils::NewStreamBufList(&out);
    book->Save(out.Get());
    std::string again(out->GetSize(), '\0');
    if (!again.empty())
        out->Read(again.data(), static_cast<DWORD>(again.size()));
    auto reread = std::make_unique<hist::CPhoneBook>();
    ComPtr<fuzzsupport::CByteSource> back(new fuzzsupport::CByteSource(again, 4096));
    fuzzsupport::Check(!fuzzsupport::Refused([&] { reread->Load(back.Get()); }), "a written phone book was refused");
    fuzzsupport::Check(reread->GetEntryCount() == book->GetEntryCount(), "written names read back differently");
    fuzzsupport::Check(reread->GetDialedCount() == book->GetDialedCount(), "written dialed numbers read back differently");
    return 0;
}
